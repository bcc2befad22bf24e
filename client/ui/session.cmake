# The session dialog, the session window and the server-notice thread: their rules without a
# display, over narrow interfaces to the model, the GUI queue, the boxes and the connection.
add_library(qm_ui_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qmSessionUi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmSessionDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmSessionWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmServerNotices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmConnectionLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmNewSessionDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qmControlWindow.cpp)
target_include_directories(qm_ui_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qm_ui_session PUBLIC qm_ui qm_session qm_platform_net qm_base)
