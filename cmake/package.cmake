# Installing under a prefix (/usr for the Debian package of scripts/package.sh): the program
# folder keeps the layout of dist/ in one install folder, since the program finds its files
# beside itself; quorvane is linked onto the PATH, with the service's unit, a desktop entry and
# the program's icon.

set(QV_INSTALL_FOLDER lib/zovevevuv)

# The desktop entry's icon: the program's icon from its resource pack, as PNG.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_ICON_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(qviconpng ${PROJECT_SOURCE_DIR}/packaging/icon_png.cpp)
target_link_libraries(qviconpng PRIVATE qvplatform PkgConfig::QV_ICON_CAIRO)
set_target_properties(qviconpng PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools INSTALL_RPATH "${QV_DIST}")
qv_sanitizer_defaults(qviconpng)
set(QV_PROGRAM_ICON ${PROJECT_SOURCE_DIR}/content/res/base.rsl/pictures/program.ico)
set(QV_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/zovevevuv.png)
add_custom_command(OUTPUT ${QV_ICON_PNG}
  COMMAND qviconpng ${QV_PROGRAM_ICON} ${QV_ICON_PNG}
  DEPENDS qviconpng ${QV_PROGRAM_ICON}
  COMMENT "Exporting the program icon")
add_custom_target(qv_package_icon ALL DEPENDS ${QV_ICON_PNG})

# What the program folder holds from the build; content/ supplies the rest. Files the program
# makes as it runs (settings, locks, logs, reports) are never installed.
install(TARGETS quorvane qvintake qvreport qvpasswd qvplatform qv_shell hitcore relaycore product_rsl qvm_site qvm_relay qvm_graph sourcescout
                gswdll32 vic32 wsock32 ftp4w32
        RUNTIME DESTINATION ${QV_INSTALL_FOLDER}
        LIBRARY DESTINATION ${QV_INSTALL_FOLDER})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content/ DESTINATION ${QV_INSTALL_FOLDER}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# A link, not a copy: the program's own path leads to its install folder.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../${QV_INSTALL_FOLDER}/quorvane ${CMAKE_BINARY_DIR}/packaging/quorvane SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvane DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zovevevuv.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zovevevuv.desktop DESTINATION share/applications)
install(FILES ${QV_ICON_PNG} DESTINATION share/icons/hicolor/32x32/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zovevevuv)
set(CPACK_PACKAGE_VENDOR Zovevevuv)
set(CPACK_PACKAGE_CONTACT "Zovevevuv maintainers <maintainers@zovevevuv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web and proxy server log analyzer with HTML reports")
set(CPACK_PACKAGE_DESCRIPTION
    "Zovevevuv reads web-server and proxy-server logs, counts and classifies what they record and writes HTML reports with tables and charts. It keeps trend databases, runs reports on a schedule, from the command line (quorvane /rf) or as a service, and serves a remote web interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries the program links come from dpkg-shlibdeps; those it opens by name on first use
# (cairo for drawing, libgd for pictures, libcurl for transfers and mail, PAM and libcrypt for
# remote log-ons, libxcb and the keyboard libraries with a display) and the fonts it draws with
# are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QV_DIST})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcairo2, libxcb1, libgd3, libcurl4, libpam0g, libcrypt1, libxkbcommon-x11-0, fonts-dejavu-core, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libodbc2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsqliteodbc, odbc-postgresql, libreoffice-writer-nogui, libreoffice-calc-nogui")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(QV_TESTS)
  add_test(NAME package.install_layout
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  # The README's main command installs only what building and running the sample need.
  add_test(NAME package.sample_deps_lean COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_sample_deps.sh)
  set_tests_properties(package.sample_deps_lean PROPERTIES SKIP_RETURN_CODE 77)
  # Two users the check creates run the installed, read-only program side by side (as root only).
  add_test(NAME package.two_users COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_users.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package.two_users PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE)
endif()
