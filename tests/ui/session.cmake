# The session dialog, the session window and the server-notice thread without a display.
qm_add_test_program(ui_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_dialog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/session_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server_notices_test.cpp
  LIBS qm_ui_session)
