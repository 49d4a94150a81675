# Configures and builds the fuzz targets with clang, libFuzzer, ASan and UBSan
# in a build folder of their own (only the targets and what they link), as a
# unity build when UNITY is on, like the build that starts it.
if(NOT UNITY)
  set(UNITY OFF)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=RelWithDebInfo
          -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
          -DMOFRA_FUZZ=ON -DMOFRA_BUILD_TESTS=OFF -DMOFRA_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=${UNITY}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
include(ProcessorCount)
ProcessorCount(cores)
if(cores GREATER 3)
  set(cores 3)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target mofra_fuzzers -j ${cores}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
