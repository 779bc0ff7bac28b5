# The Debian package: `cpack -G DEB` in the build folder makes
# skyflat_<version>_<arch>.deb from the install rules. Its Depends are
# computed from the libraries the program links (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skyflat)
set(CPACK_PACKAGE_VENDOR "The skyflat developers")
set(CPACK_PACKAGE_CONTACT "The skyflat developers <skyflat@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sky flat maker for FITS light frames")
set(CPACK_PACKAGE_DESCRIPTION
    "skyflat makes a sky flat from a set of sky light frames (FITS images of
32-bit reals). It brings every frame to the common mean level of the set,
combines the frames pixel by pixel by median or average into one flat, shows
any frame or the flat as a grey picture, and saves the flat as a FITS file.
A command line (skyflat make, info, preview) does the same without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/skyflat/skyflat")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
