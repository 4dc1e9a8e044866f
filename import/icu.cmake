# ICU, with which brimox-import makes header names plain ASCII: the target PkgConfig::ICU, or a stop that names
# the packages to install.
if(NOT TARGET PkgConfig::ICU)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(ICU QUIET IMPORTED_TARGET GLOBAL icu-uc icu-i18n)
  endif()
  if(NOT ICU_FOUND)
    if(NOT PKG_CONFIG_FOUND)
      set(icu_missing "pkg-config (package pkg-config) is not installed, with which the build finds ICU")
    else()
      set(icu_missing "ICU (pkg-config modules icu-uc and icu-i18n) is not installed")
    endif()
    message(FATAL_ERROR "brimox-import needs ICU, and ${icu_missing}: install the packages libicu-dev and "
      "pkg-config (apt-get install libicu-dev pkg-config)")
  endif()
endif()
