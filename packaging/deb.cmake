# The .deb: CPack's DEB generator over the install tree above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test the network path to a device's TCP/UDP echo service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zentap sends a payload, a file or a block of counting bytes, to an embedded
device that runs a TCP/UDP echo service, verifies every echoed byte and reports
the send and echo throughput in Mbps. It comes as a window (zentap) and as a
command line (zentap-cli) with JSON results, and has a built-in echo device to
try it without hardware.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZENTAP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZENTAP_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from dpkg-shlibdeps; the window also needs Qt's platform plugins,
# which it loads at run time, and the log's font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
