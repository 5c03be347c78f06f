# The files a host finds the installed module by, the same for the Linux
# build and the Windows cross build: the CMake package (the targets of the
# export set imserviceTargets, imserviceConfig.cmake and its version file)
# and the pkg-config file imservice.pc, from the templates in src/.
include(CMakePackageConfigHelpers)

function(im_install_package)
  set(templates ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src)
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/imservice)
  install(EXPORT imserviceTargets NAMESPACE imservice:: DESTINATION ${destination})
  configure_package_config_file(${templates}/imserviceConfig.cmake.in
                                ${CMAKE_CURRENT_BINARY_DIR}/imserviceConfig.cmake
                                INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/imserviceConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imserviceConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/imserviceConfigVersion.cmake
          DESTINATION ${destination})
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PkgConfigPaths.cmake)
  configure_file(${templates}/imservice.pc.in ${CMAKE_CURRENT_BINARY_DIR}/imservice.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imservice.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
