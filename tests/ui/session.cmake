# The session dialog, the session window and the server-notice thread without a display.
qm_add_test_program(ui_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_dialog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/session_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server_notices_test.cpp
  LIBS qm_ui_session)

# The same windows on a private Xvfb, driven with xdotool.
qm_add_test_program(ui_session_x
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_windows_x_test.cpp
  LIBS qm_ui_session qm_test_support)
