# Fails when the program or module BINARY holds both of Asio's kinds of
# internal thread, winpthreads' (posix_thread) and Win32's (win_thread): its
# files disagreed on which one Asio uses, and the linker kept one copy of
# each inline function from either kind, so a thread may be started as one
# and joined as the other (which does not wait for it).
# Run as: cmake -DNM=... -DBINARY=... -P CheckAsioThreads.cmake
execute_process(COMMAND ${NM} ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${BINARY}")
endif()
# The mangled names of asio::detail::posix_thread and win_thread.
string(FIND "${symbols}" "N4asio6detail12posix_thread" posix)
string(FIND "${symbols}" "N4asio6detail10win_thread" win32)
if(posix GREATER -1 AND win32 GREATER -1)
  message(FATAL_ERROR "${BINARY} holds both Asio's posix_thread and win_thread: "
                      "some of its files saw <pthread.h> before Asio and others did not "
                      "(ASIO_HAS_PTHREADS missing from their definitions?)")
endif()
