# The Debian packages, one per CPack component, made with `cpack -G DEB` in
# the build directory (a Release build configured with
# -DCMAKE_INSTALL_PREFIX=/usr; scripts/check-packages.sh). Each package's
# dependencies on outside libraries come from dpkg-shlibdeps; those between
# our own packages are declared here, at the exact version.
#
# component  package             holds
# libzorv    libzorv1            libzorv.so.1 with libzorv-ui.so.1 and libzorv-rt.so.1, the text catalogue
# libzorvdb  libzorv-db1         libzorv-db.so.1 (ODBC)
# libzorvtransfer libzorv-transfer1  libzorv-transfer.so.1 (libcurl, libzip)
# libzorvclaves libzorv-claves1   libzorv-claves.so.1 (libsodium)
# dev        libzorv-dev         headers, .so links, pkg-config files, libzorv(3), the API reference
# kv9tm      kv9tm               the desktop program, kv9tm-setup-link, their resources, desktop entry
# pqx7       pqx7                the PQX7 desktop program (install(... COMPONENT pqx7))
# tools      zorv-tools          kv9tm-cli, zorv, their bash completion
# simulators zorv-simulators     kv9tm-sim, pqx7-sim, modem-sim, ft12-sim, cz2000-sim
# relay      zorv-relay-server   the relay server's systemd unit (runs zorv from zorv-tools)
# poll       zorv-poll           the meter poller and its systemd unit

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv9tm)
set(CPACK_PACKAGE_VENDOR "KV9TM developers")
set(CPACK_PACKAGE_CONTACT "KV9TM developers <kv9tm@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/kv9tm")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The services' units name their programs by the installed path: the install
# runs with the real prefix and the package root as DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries, found where the build left them; the packages that hold
# them are named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)

# kv9tm_package(component package section summary description depends...)
# The package's name, section and text; a copyright file and a changelog in
# its /usr/share/doc directory; its lintian overrides, when
# packaging/lintian/<package> says why; and the exact versions of our own
# packages it needs.
set(kv9tm_components)
function(kv9tm_package component package section summary description)
  string(TOUPPER ${component} c)
  set(depends)
  foreach(d ${ARGN})
    list(APPEND depends "${d} (= ${deb_version})")
  endforeach()
  list(JOIN depends ", " depends)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(kv9tm_components ${kv9tm_components} ${component} PARENT_SCOPE)

  set(doc ${deb_dir}/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/copyright ${doc}/copyright COPYONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${doc}/changelog.Debian @ONLY)
  install(FILES ${doc}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # Compressed at install time, reproducibly (no name, no time in the header).
  install(CODE "
    set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/${package}\")
    file(MAKE_DIRECTORY \"\${doc}\")
    execute_process(COMMAND gzip -9nc \"${doc}/changelog.Debian\" OUTPUT_FILE \"\${doc}/changelog.Debian.gz\")"
          COMPONENT ${component})
  # lintian's overrides: those of every package, then the package's own.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/lintian/all overrides)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/lintian/${package})
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/lintian/${package} own)
    string(APPEND overrides "${own}")
  endif()
  file(WRITE ${deb_dir}/lintian/${package} "${overrides}")
  install(FILES ${deb_dir}/lintian/${package} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          COMPONENT ${component})
endfunction()

# A library package tells ldconfig through its trigger.
function(kv9tm_library_package component)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/triggers PARENT_SCOPE)
endfunction()

kv9tm_package(libzorv libzorv1 libs "zorv instrument library"
  "The maker's instrument library with a C interface: the Modbus master that
reaches a KV9TM (RTU on a serial line, RTU frames over TCP, Modbus TCP), the
further protocol engines (generic framed engine, ASCII variant, modem link,
FT1.2 links, TCP/IP relay, CZ2000 reader), general utilities and the KV9TM
and PQX7 drivers, with its platform layer and text catalogue.")
kv9tm_package(libzorvdb libzorv-db1 libs "zorv library's database helpers (ODBC)"
  "The database helpers of the zorv instrument library, over ODBC, in a
library of their own so that other programs do not load ODBC." libzorv1)
kv9tm_package(libzorvtransfer libzorv-transfer1 libs "zorv library's FTP database transfer"
  "The FTP transfer of a database of the zorv instrument library (libcurl,
libzip), in a library of its own so that other programs do not load them." libzorv1)
kv9tm_package(libzorvclaves libzorv-claves1 libs "zorv library's password store"
  "The password store of the zorv instrument library (libsodium), in a
library of its own so that other programs do not load libsodium." libzorv1)
kv9tm_package(dev libzorv-dev libdevel "zorv instrument library: development files"
  "Headers, pkg-config files (zorv, zorv-db, zorv-transfer, zorv-claves), the
libzorv(3) manual page and the API reference of the zorv instrument
library." libzorv1 libzorv-db1 libzorv-transfer1 libzorv-claves1)
kv9tm_package(kv9tm kv9tm electronics "set up and watch a KV9TM power meter"
  "The KV9TM desktop program (Qt 6): opens a Modbus link to the meter over a
serial line or TCP, shows its live values and counters, and reads and
changes its configuration, digital output and alarm. With
kv9tm-setup-link, which presets the program's link settings." libzorv1)
kv9tm_package(tools zorv-tools electronics "command-line tools of the zorv instrument library"
  "kv9tm-cli reads and sets a KV9TM meter from the command line; zorv runs
every engine of the zorv library (modem, generic engine, ASCII, FT1.2,
CZ2000, relay, PQX7, settings). With bash completion for both." libzorv1)
kv9tm_package(simulators zorv-simulators electronics "simulated instruments for the zorv tools"
  "Simulators of a KV9TM meter (kv9tm-sim), a PQX7 analyser (pqx7-sim), a
Hayes modem (modem-sim), an FT1.2 station (ft12-sim) and a CZ2000 bus unit
(cz2000-sim), on TCP and pseudo-terminals, for tests and demonstrations.")
kv9tm_package(relay zorv-relay-server net "serve local instrument lines to relay clients"
  "The systemd unit that runs 'zorv relay-server' on loopback port 7000,
serving this computer's serial lines to zorv relay clients." zorv-tools)
kv9tm_package(poll zorv-poll electronics "poll KV9TM and PQX7 meters to MQTT and Prometheus"
  "zorv-poll polls tens to hundreds of meters as a service and publishes
their readings to an MQTT broker and as Prometheus gauges, with its
hardened systemd unit." libzorv1)
# The PQX7 program's package: filled when its program exists (KV9TM_PROGRAMS
# in packaging/CMakeLists.txt installs the target pqx7 into it).
if(TARGET pqx7)
  kv9tm_package(pqx7 pqx7 electronics "set up and watch a PQX7 power analyser"
    "The PQX7 desktop program: reads the analyser's values, energies,
harmonics and configuration over Modbus." libzorv1)
endif()
foreach(component libzorv libzorvdb libzorvtransfer libzorvclaves)
  kv9tm_library_package(${component})
endforeach()
set(CPACK_COMPONENTS_ALL ${kv9tm_components})

include(CPack)
