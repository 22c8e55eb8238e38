# Pieces of app/ that need only Qt Core, compiled into their targets: the fuzz tree leaves
# the app folder (and Qt Widgets) out.
find_package(Qt6 REQUIRED COMPONENTS Core)
sorvane_fuzz_target(fuzz_settings
  SOURCES settings_fuzz.cpp ${PROJECT_SOURCE_DIR}/app/settings_file.cpp
  LIBS Qt6::Core sorvane_platform_log)
sorvane_fuzz_target(fuzz_topic_link
  SOURCES topic_link_fuzz.cpp ${PROJECT_SOURCE_DIR}/app/topic_link.cpp
  LIBS Qt6::Core sorvane_hotsearch sorvane_platform_codepage)
sorvane_fuzz_target(fuzz_settings_writer
  SOURCES settings_writer_fuzz.cpp ${PROJECT_SOURCE_DIR}/app/settings_file.cpp
  LIBS Qt6::Core sorvane_platform_log)
sorvane_fuzz_target(fuzz_broadcast_settings
  SOURCES broadcast_settings_fuzz.cpp ${PROJECT_SOURCE_DIR}/app/blocked_words.cpp
    ${PROJECT_SOURCE_DIR}/app/broadcast_period.cpp ${PROJECT_SOURCE_DIR}/app/settings_schema.cpp
    ${PROJECT_SOURCE_DIR}/app/settings_file.cpp
  LIBS Qt6::Core sorvane_hotsearch sorvane_platform_log)
