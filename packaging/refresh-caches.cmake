# Runs at install time, after the data files are in place. An install straight into its prefix
# refreshes what desktops read, as a package manager's triggers would: the MIME database always,
# the icon cache only where the prefix already has one (a stale cache hides new icons; without one,
# desktops look at the files). A staged install (DESTDIR) leaves this to the package's triggers.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

set(data "${CMAKE_INSTALL_PREFIX}/${quorvane_datadir}")
find_program(update_mime_database update-mime-database)
if(update_mime_database)
  message(STATUS "Updating the MIME database in ${data}/mime")
  execute_process(COMMAND "${update_mime_database}" "${data}/mime" OUTPUT_QUIET ERROR_QUIET)
endif()
find_program(gtk_update_icon_cache gtk-update-icon-cache)
if(gtk_update_icon_cache AND EXISTS "${data}/icons/hicolor/icon-theme.cache")
  message(STATUS "Updating the icon cache in ${data}/icons/hicolor")
  execute_process(COMMAND "${gtk_update_icon_cache}" -q -t -f "${data}/icons/hicolor"
                  OUTPUT_QUIET ERROR_QUIET)
endif()
