# Installs the build into PREFIX and checks the files a desktop relies on.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file IN ITEMS
        bin/kelo
        share/applications/pub.kelo.client.desktop
        share/icons/hicolor/32x32/apps/pub.kelo.client.png
        share/icons/hicolor/128x128/apps/pub.kelo.client.png
        share/icons/hicolor/128x128@2/apps/pub.kelo.client.png)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/pub.kelo.client.desktop entry)
if(NOT entry MATCHES "\nExec=kelo\n" OR NOT entry MATCHES "\nIcon=pub.kelo.client\n")
  message(FATAL_ERROR "the desktop entry does not start kelo with its icon")
endif()
