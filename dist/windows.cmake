# What a Windows user unpacks: one zip (cpack -G ZIP in the Windows build)
# with the programs (txlsim serving registers only), the README, the changelog, the language guide and the
# firmware documents, and the licences of the toolchain and of the MinGW-w64
# and GCC run-time code linked into every .exe.
set(TXL_PACKAGE txl-toolchain)
install(TARGETS compile txlload txlreg txlsw txlsim RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/docs/language.md ${CMAKE_SOURCE_DIR}/docs/firmware.md
              ${CMAKE_SOURCE_DIR}/docs/firmware-network.md
        DESTINATION docs)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licenses RENAME mingw-w64.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses RENAME gcc-runtime.txt)

set(CPACK_PACKAGE_NAME ${TXL_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Veskaran R&D")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${TXL_PACKAGE}-${PROJECT_VERSION}-windows)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
