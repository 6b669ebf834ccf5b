# Copies the interface build to OUT and inserts the first-paint probe into its entry document.
#   cmake -DSRC=<interface build> -DOUT=<folder> -DPROBE=<probe.html> -P fcp_copy.cmake
file(REMOVE_RECURSE ${OUT})
file(COPY ${SRC}/ DESTINATION ${OUT})
file(READ ${OUT}/index.html page)
file(READ ${PROBE} probe)
string(FIND "${page}" "</head>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SRC}/index.html has no </head> to put the probe before")
endif()
string(REPLACE "</head>" "${probe}</head>" page "${page}")
file(WRITE ${OUT}/index.html "${page}")
