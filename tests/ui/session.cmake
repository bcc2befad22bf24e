# The session dialog, the session window and the server-notice thread without a display.
qm_add_test_program(ui_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_dialog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/session_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server_notices_test.cpp
  LIBS qm_ui)

# The same windows on a private Xvfb, driven with xdotool.
qm_add_test_program(ui_session_x
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_windows_x_test.cpp
  LIBS qm_ui qm_test_support qm_platform_x11_test)

# The notice thread and the session window's requests against qmrefserver on 127.0.0.1.
qm_add_test_program(ui_notices
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notices_refserver_test.cpp
  LIBS qm_test_session_support qm_test_loopback qm_ui)
add_dependencies(qm_test_ui_notices qmrefserver qmIFCCC)
target_compile_definitions(qm_test_ui_notices PRIVATE QM_REFSERVER="$<TARGET_FILE:qmrefserver>")

# A collaborative session between two real qmclient programs under a private Xvfb against
# qmrefserver.
qm_add_client_test_program(qm_test_ui_session_flow ${CMAKE_CURRENT_LIST_DIR}/session_flow_x_test.cpp)
