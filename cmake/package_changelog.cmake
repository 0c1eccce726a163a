# Run by cpack on the staged files: the package's changelog.Debian.gz, signed
# by the maintainer, as Debian wants it beside the copyright file.
set(RIMO_PROJECT_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(RIMO_RELEASE_DATE_RFC2822 "${CPACK_RIMO_RELEASE_DATE_RFC2822}")
set(PROJECT_VERSION "${CPACK_RIMO_VERSION}")
set(doc_dir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_RIMO_DOC_DIR}")
configure_file("${CPACK_RIMO_CHANGELOG_TEMPLATE}" "${doc_dir}/changelog.Debian" @ONLY)
execute_process(COMMAND gzip -9nf "${doc_dir}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of ${doc_dir}/changelog.Debian failed: ${status}")
endif()
