# The install step (cmake --install, prefix /usr/local unless another is
# given):
#   PREFIX/lib/mofra/    the program folder: Mofra, mofra-shell, libMenu.so,
#                        every library the program loads by name or links
#                        (found beside it through $ORIGIN), the type icons
#                        (AppIcons), the marked folders' icons (MfIcons) and
#                        the shipped progress-widget skin (Widgets)
#   PREFIX/bin/mofra     a symbolic link to ../lib/mofra/Mofra
#   PREFIX/share/        the launcher, the thumbnailer entry, our own MIME
#                        types and their icons, where the desktop looks
# Installed without DESTDIR, the MIME database of PREFIX/share is brought up
# to date at once.
set(MOFRA_PROGRAM_FOLDER lib/mofra)

# The libraries beside the program are found there wherever it is installed.
# The build tree's programs carry the same path: otherwise the build path is
# padded for the install with empty entries, which the loader reads as the
# current folder, searched for every library the program links.
set_target_properties(Mofra Menu mofra-shell PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS Mofra mofra-shell RUNTIME DESTINATION ${MOFRA_PROGRAM_FOLDER})
foreach(library IN ITEMS Menu ${MOFRA_PROGRAM_FOLDER_LIBRARIES})
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${MOFRA_PROGRAM_FOLDER})
  endif()
endforeach()
install(DIRECTORY ${MOFRA_APP_ICONS_DIR} ${MOFRA_FOLDER_ICONS_DIR} DESTINATION ${MOFRA_PROGRAM_FOLDER})
install(DIRECTORY ${MOFRA_WIDGET_SKIN_DIR} DESTINATION ${MOFRA_PROGRAM_FOLDER}/Widgets)

install(CODE [[
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bin}")
  message(STATUS "Installing: ${bin}/mofra -> ../lib/mofra/Mofra")
  file(CREATE_LINK ../lib/mofra/Mofra "${bin}/mofra" SYMBOLIC)
]])

# The share files name the prefix given to this install run: they are
# written for it into a staging folder of its own, then installed from there.
install(CODE "
  string(RANDOM LENGTH 10 run)
  set(staging \"${CMAKE_BINARY_DIR}/install-share-\${run}\")
  execute_process(COMMAND \"$<TARGET_FILE:mkdesktopfiles>\" \"\${CMAKE_INSTALL_PREFIX}\" \"\${staging}\"
                          \"${MOFRA_APP_ICONS_DIR}\" RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    file(REMOVE_RECURSE \"\${staging}\")
    message(FATAL_ERROR \"mkdesktopfiles failed: \${written}\")
  endif()
  file(GLOB shared LIST_DIRECTORIES true \"\${staging}/*\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share\" TYPE DIRECTORY FILES \${shared})
  file(REMOVE_RECURSE \"\${staging}\")
")

install(CODE [[
  find_program(update_mime_database update-mime-database)
  if("$ENV{DESTDIR}" STREQUAL "" AND update_mime_database)
    execute_process(COMMAND "${update_mime_database}" "${CMAKE_INSTALL_PREFIX}/share/mime")
  endif()
]])
