# Installing Tovra2 as a desktop program: the executable, its desktop entry (named after the
# application id, so that the desktop ties its windows and D-Bus name to it) and its icon in the
# hicolor theme, scalable and as pictures of every common size.
include(GNUInstallDirs)
# Folders made by installing are writable by their owner only, whatever the umask: the program
# refuses a web-extension folder that others may write to.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(APP_ICON_SIZES 16 24 32 48 64 128 256 512)
set(APP_ICON_PNGS "")
foreach(size ${APP_ICON_SIZES})
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/${APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${APP_ICON_SVG}
    DEPENDS ${APP_ICON_SVG}
    VERBATIM)
  list(APPEND APP_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(app_icons ALL DEPENDS ${APP_ICON_PNGS})
install(FILES ${APP_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(TARGETS tovra2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The job keeper is no command of its own; the executable finds it relative to itself.
install(TARGETS tovra2-job RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tovra2)
file(RELATIVE_PATH JOB_LIBEXEC /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBEXECDIR}/tovra2)
target_compile_definitions(tovra_platform PRIVATE TOVRA2_JOB_LIBEXEC="${JOB_LIBEXEC}")
# The web processes' extension, in a folder of its own (the engine loads all that folder holds),
# found the same way.
install(TARGETS tovra2-collector LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovra2/web-extensions)
file(RELATIVE_PATH WEB_EXTENSIONS_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR}/tovra2/web-extensions)
set_source_files_properties(src/shell/webkit_extension_folder.cpp PROPERTIES
  COMPILE_DEFINITIONS TOVRA2_WEB_EXTENSIONS_FROM_BIN="${WEB_EXTENSIONS_FROM_BIN}")

# The entry names the executable by its absolute installed path, known only once the prefix is
# (cmake --install --prefix may choose another than the configured one), so it is written then.
set(DESKTOP_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${APP_ID}.desktop.in)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(TOVRA2_EXEC \"\${prefix}/${CMAKE_INSTALL_BINDIR}/tovra2\")
  set(apps \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  configure_file(\"${DESKTOP_TEMPLATE}\" \"\${apps}/${APP_ID}.desktop\" @ONLY)
  message(STATUS \"Installing: \${apps}/${APP_ID}.desktop\")
  # Packaging (DESTDIR) runs these caches' triggers itself. GIO finds MIME handlers through
  # mimeinfo.cache; a bare prefix has no theme index, hence -f -t.
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
    find_program(GTK_UPDATE_ICON_CACHE gtk-update-icon-cache)
    if(UPDATE_DESKTOP_DATABASE)
      execute_process(COMMAND \"\${UPDATE_DESKTOP_DATABASE}\" -q \"\${apps}\")
    endif()
    if(GTK_UPDATE_ICON_CACHE)
      execute_process(COMMAND \"\${GTK_UPDATE_ICON_CACHE}\" -q -f -t \"\${prefix}/${CMAKE_INSTALL_DATADIR}/icons/hicolor\")
    endif()
  endif()
")
