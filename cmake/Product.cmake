# Who makes the product, what it is called and the formats it is built as.
set(TEVORIN_PRODUCT_NAME      "Tevorin")
set(TEVORIN_MAKER             "Morvane")
set(TEVORIN_MAKER_WEBSITE     "https://morvane.com")
set(TEVORIN_MAKER_EMAIL       "support@morvane.com")
set(TEVORIN_BUNDLE_ID         "com.morvane.tevorin")
set(TEVORIN_MANUFACTURER_CODE "Mrvn")
set(TEVORIN_PLUGIN_CODE       "Tvrn")
set(TEVORIN_LV2_URI           "${TEVORIN_MAKER_WEBSITE}/plugins/tevorin")

if(APPLE)
    set(TEVORIN_DEFAULT_FORMATS AU VST3 Standalone)
else()
    set(TEVORIN_DEFAULT_FORMATS VST3 LV2 Standalone)
endif()
set(TEVORIN_FORMATS ${TEVORIN_DEFAULT_FORMATS} CACHE STRING "Plug-in formats to build (any of AU VST3 LV2 Standalone)")

option(TEVORIN_BUILD_TESTS "Build the tests, the hosting tools and the benchmarks" ON)
