# Lays out bridge/ and node/ beside the executable, as the product ships.
find_program(ZL_NODE_EXE node REQUIRED)
set(ZL_BRIDGE_SRC ${CMAKE_SOURCE_DIR}/fill)
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZL_DIST_DIR}/bridge ${ZL_DIST_DIR}/node
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZL_BRIDGE_SRC}/bridge.mjs ${ZL_DIST_DIR}/bridge/bridge.mjs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZL_BRIDGE_SRC}/package.json ${ZL_DIST_DIR}/bridge/package.json
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZL_BRIDGE_SRC}/bridge_lib ${ZL_DIST_DIR}/bridge/bridge_lib
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${ZL_BRIDGE_SRC}/node_modules ${ZL_DIST_DIR}/bridge/node_modules
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${ZL_NODE_EXE} ${ZL_DIST_DIR}/node/node
  COMMENT "Laying out the shipped folder"
  VERBATIM)
