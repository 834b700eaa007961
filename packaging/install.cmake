# What the program installs, the same for `make install` and the Debian
# package (debian/rules installs through these rules): the program, its manual
# page and, in the documents folder, the user guide GUIDE.md as README.gz (the
# About screen sends the user to the README for the book file's FORMAT), the
# safety promises SAFETY.md, the copyright file and the changelog of debian/,
# each but the copyright gzipped.
include(GNUInstallDirs)

# The release's version and date (CMakeLists.txt) in the manual page's title
# line and the changelog's newest entry: the configure stops when either
# names another release, so the package, the page, the changelog and the
# About screen always agree.
file(STRINGS ${CMAKE_SOURCE_DIR}/hearthold.1 hh_title REGEX "^\\.TH ")
set(hh_want ".TH HEARTHOLD 1 \"${HH_RELEASE_DATE}\" \"Hearthold ${PROJECT_VERSION}\" \"User Commands\"")
if(NOT hh_title STREQUAL hh_want)
  message(FATAL_ERROR "hearthold.1: the title line is\n  ${hh_title}\nbut the release (CMakeLists.txt) makes it\n  ${hh_want}")
endif()
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog hh_log)
list(GET hh_log 0 hh_top)
list(FILTER hh_log INCLUDE REGEX "^ -- ")
list(GET hh_log 0 hh_trailer)
string(REPLACE "-" ";" hh_ymd ${HH_RELEASE_DATE})
list(GET hh_ymd 0 hh_year)
list(GET hh_ymd 1 hh_month)
list(GET hh_ymd 2 hh_day)
math(EXPR hh_month "${hh_month} - 1")
set(hh_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET hh_months ${hh_month} hh_month)
if(NOT hh_top MATCHES "^hearthold \\(${PROJECT_VERSION}\\) " OR NOT hh_trailer MATCHES ", ${hh_day} ${hh_month} ${hh_year} ")
  message(FATAL_ERROR "debian/changelog: the newest entry is not version ${PROJECT_VERSION} of "
                      "${hh_day} ${hh_month} ${hh_year} (the release in CMakeLists.txt):\n  ${hh_top}\n  ${hh_trailer}")
endif()

# The manual page names the folder the README is installed in: the one under
# this build's prefix. The page is the source's with that folder put in.
set(hh_doc ${CMAKE_BINARY_DIR}/doc)
file(READ ${CMAKE_SOURCE_DIR}/hearthold.1 hh_page)
string(REPLACE "/usr/share/doc/hearthold" "${CMAKE_INSTALL_FULL_DOCDIR}" hh_page "${hh_page}")
file(CONFIGURE OUTPUT ${hh_doc}/hearthold.1 CONTENT "${hh_page}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/hearthold.1 ${CMAKE_SOURCE_DIR}/debian/changelog)

# gzip -n: no name or time stamp inside, so the same page gives the same bytes.
add_custom_command(OUTPUT ${hh_doc}/hearthold.1.gz
  COMMAND gzip -kfn9 ${hh_doc}/hearthold.1
  DEPENDS ${hh_doc}/hearthold.1)
add_custom_command(OUTPUT ${hh_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/debian/changelog ${hh_doc}/changelog
  COMMAND gzip -fn9 ${hh_doc}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog)
add_custom_command(OUTPUT ${hh_doc}/README.gz
  COMMAND gzip -cn9 ${CMAKE_SOURCE_DIR}/GUIDE.md > ${hh_doc}/README.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/GUIDE.md)
add_custom_command(OUTPUT ${hh_doc}/SAFETY.md.gz
  COMMAND gzip -cn9 ${CMAKE_SOURCE_DIR}/SAFETY.md > ${hh_doc}/SAFETY.md.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/SAFETY.md)
add_custom_target(hh_docs DEPENDS ${hh_doc}/hearthold.1.gz ${hh_doc}/changelog.gz ${hh_doc}/README.gz
                  ${hh_doc}/SAFETY.md.gz)
add_dependencies(hearthold hh_docs)

install(TARGETS hearthold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${hh_doc}/hearthold.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${hh_doc}/README.gz ${hh_doc}/SAFETY.md.gz ${CMAKE_SOURCE_DIR}/debian/copyright ${hh_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
