// The physical limit of moving records between processes with ZeroMQ: a bare
// PUSH/PULL loop over the loopback interface, with no numbering, no
// acknowledgements and no file. Loaded by the stream benchmark as the Tcl
// command
//   benchpushpull producers messageBytes messages
// which starts one PUSH socket per producer (each on its own thread), each
// sending messages of messageBytes bytes to one PULL socket that takes them
// all, and returns the bytes taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>
#include <zmq.h>
#include "tclencap/tclcompat.h"

namespace {

void push(void* context, std::string endpoint, std::size_t messageBytes, Tcl_WideInt messages)
{
  void* socket = zmq_socket(context, ZMQ_PUSH);
  zmq_connect(socket, endpoint.c_str());
  std::vector<unsigned char> message(messageBytes, 0x5A);
  for (Tcl_WideInt i = 0; i < messages; ++i) {
    zmq_send(socket, message.data(), message.size(), 0);
  }
  int linger = -1;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(socket);
}

int pushPullCommand(ClientData, Tcl_Interp* pInterp, int objc, Tcl_Obj* const objv[])
{
  Tcl_WideInt producers, messageBytes, messages;
  if (objc != 4 || Tcl_GetWideIntFromObj(pInterp, objv[1], &producers) != TCL_OK ||
      Tcl_GetWideIntFromObj(pInterp, objv[2], &messageBytes) != TCL_OK ||
      Tcl_GetWideIntFromObj(pInterp, objv[3], &messages) != TCL_OK) {
    Tcl_WrongNumArgs(pInterp, 1, objv, "producers messageBytes messages");
    return TCL_ERROR;
  }
  // One I/O thread for each end, as when each producer is a process of its
  // own and the collector another: one thread shared by all would be the
  // limit, and a fickle one.
  void* context = zmq_ctx_new();
  zmq_ctx_set(context, ZMQ_IO_THREADS, static_cast<int>(producers) + 1);
  void* pull = zmq_socket(context, ZMQ_PULL);
  zmq_bind(pull, "tcp://127.0.0.1:*");
  char endpoint[256];
  std::size_t size = sizeof endpoint;
  zmq_getsockopt(pull, ZMQ_LAST_ENDPOINT, endpoint, &size);
  std::vector<std::thread> threads;
  for (Tcl_WideInt i = 0; i < producers; ++i) {
    threads.emplace_back(push, context, std::string(endpoint), static_cast<std::size_t>(messageBytes), messages);
  }
  Tcl_WideInt taken = 0;
  zmq_msg_t message;
  zmq_msg_init(&message);
  for (Tcl_WideInt i = 0; i < producers * messages; ++i) {
    taken += zmq_msg_recv(&message, pull, 0);
  }
  zmq_msg_close(&message);
  for (std::thread& thread : threads) {
    thread.join();
  }
  zmq_close(pull);
  zmq_ctx_term(context);
  Tcl_SetObjResult(pInterp, Tcl_NewWideIntObj(taken));
  return TCL_OK;
}

}

extern "C" DLLEXPORT int Benchpushpull_Init(Tcl_Interp* pInterp)
{
  if (!Tcl_InitStubs(pInterp, TCLCOMPAT_THIS_OR_LATER("8.5"), 0)) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(pInterp, "benchpushpull", pushPullCommand, nullptr, nullptr);
  return TCL_OK;
}
