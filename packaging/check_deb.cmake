# Builds the Debian package into OUT and checks its dependencies and its files.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -G DEB -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs ${OUT}/*.deb)
if(NOT result EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack failed: ${log}")
endif()
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
foreach(library IN ITEMS libwebkit2gtk-4.1-0 libgtk-3-0 libayatana-appindicator3-1 libcurl4
                         libbrotli1 libssl3 libsodium23 libsimdjson14 fonts-noto-color-emoji
                         fonts-noto-cjk)
  if(NOT depends MATCHES "(^|, )${library}(,|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE contents)
foreach(file IN ITEMS ./usr/bin/kelo ./usr/share/applications/pub.kelo.client.desktop
                      ./usr/share/icons/hicolor/128x128/apps/pub.kelo.client.png)
  string(FIND "${contents}" " ${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()
