# Read by cpack: the package's maintainer. The project's address when it has
# one (cmake/install.cmake); until then whoever builds the package, named as
# Debian's own tools take it: DEBFULLNAME and DEBEMAIL, or DEBEMAIL alone as
# "Name <address>".
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  if("$ENV{DEBEMAIL}" MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND "$ENV{DEBEMAIL}" MATCHES "^[^<>@ ]+@[^<>@ ]+$")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    message(FATAL_ERROR
      "The project has no address for the package's maintainer yet, so the one who "
      "builds the package maintains it: set DEBFULLNAME to your name and DEBEMAIL to "
      "your address (DEBFULLNAME=\"A Name\" DEBEMAIL=a@example.org make package).")
  endif()
endif()
