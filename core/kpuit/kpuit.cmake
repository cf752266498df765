# The label file goes into the runtime library as one constant byte block, regenerated whenever the
# file changes.
set(KPUIT_LABELS_XML ${CMAKE_CURRENT_SOURCE_DIR}/kpuit/kpuit-labels.xml)
set(KPUIT_LABELS_CPP ${CMAKE_CURRENT_BINARY_DIR}/kpuit/kpuit-labels-data.cpp)
add_custom_command(
  OUTPUT ${KPUIT_LABELS_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KPUIT_LABELS_XML} -DOUTPUT=${KPUIT_LABELS_CPP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/kpuit/kpuit-embed.cmake
  DEPENDS ${KPUIT_LABELS_XML} ${CMAKE_CURRENT_SOURCE_DIR}/kpuit/kpuit-embed.cmake
  COMMENT "Embedding the label file"
  VERBATIM)
target_sources(kprt_objects PRIVATE ${KPUIT_LABELS_CPP})
