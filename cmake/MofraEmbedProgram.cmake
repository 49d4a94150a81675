# Programs the main program carries inside itself (the stubs written in front
# of self-extracting and self-joining files): each built program becomes the
# Qt resource ":/EXE/<NAME>", uncompressed, so that its bytes can be handed
# out as they are. Every target that links mofra_programs carries them all.
#
# Reusable for any further program with one line after its target:
#   mofra_embed_program(NAME TARGET)       e.g. mofra_embed_program(ZIPSFX SfxStub)
add_library(mofra_programs INTERFACE)
target_link_libraries(mofra_programs INTERFACE Qt6::Core)

function(mofra_embed_program name program_target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name})
  set(qrc ${dir}/${name}.qrc)
  set(source ${dir}/qrc_${name}.cpp)
  file(GENERATE OUTPUT ${qrc} CONTENT
       "<RCC><qresource prefix=\"/EXE\"><file alias=\"${name}\">$<TARGET_FILE:${program_target}></file></qresource></RCC>\n")
  # Naming the target makes the resource follow every rebuild of the program.
  add_custom_command(
    OUTPUT ${source}
    COMMAND Qt6::rcc --name ${name} --no-compress --output ${source} ${qrc}
    DEPENDS ${program_target} ${qrc}
    COMMENT "Embedding ${program_target} as the resource ${name}"
    VERBATIM)
  # An object library: its objects are linked into every program as they
  # are, so the resource registers itself when the program starts.
  add_library(mofra_program_${name} OBJECT ${source})
  target_link_libraries(mofra_program_${name} PRIVATE Qt6::Core)
  target_sources(mofra_programs INTERFACE $<TARGET_OBJECTS:mofra_program_${name}>)
endfunction()
