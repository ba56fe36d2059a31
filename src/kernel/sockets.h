// Unix-domain sockets: a client that talks to a message server in
// length-framed messages, and a forking server that hands each connection's
// request line to the program in a child of its own.
//
// Wire format of the client (ASCII, nothing between the parts): once after
// connecting, the bytes of the password file (at most 1024) and the
// identification "%7d %7d " (the process group when connecting as a slave,
// else 0; then the process id); then each message, both ways, as the header
// "%7d " (the body's length, at most 9999999) followed by the body's bytes.
#pragma once

#include <string>

namespace kernel {

constexpr long MAXTCPMESSAGE = 9999999;  // the longest body a 7-digit header frames

// Connects to the message server at path ("~" expanded; 107 characters at
// most) and identifies this process, after reading the password file: the
// file named by IPC_PW, else .ipcpw in HOME, else .ipcpw here. Raises "Cannot
// open password file %s", "Already connected", "process id too large for
// ConnectTcp" and the IPC errors of socket, connect and write.
void ConnectTcp(const char* path, long len, bool slave);

// Sends one message. Raises "Not connected", "message too long for SendTcp"
// (nothing sent), "Could not complete send" and the IPC error of write.
void SendTcp(const char* data, long n);

// Receives one message within secs seconds into body: false when none is
// complete by then (a header begun stays for the next call). A body that
// does not arrive in time raises "Timeout when reading" and is skipped by the
// next call; the connection stays. A bad header ("Invalid message header,
// disconnected"), a peer gone in the middle of a message ("Incomplete
// message, disconnected") and an exceptional condition ("Exception occured,
// disconnected") close the connection. Also "Not connected" and the IPC
// errors of select and read.
bool ReceiveTcp(long secs, std::string& body);

// Closes the connection. Raises "Not connected".
void DisconnectTcp();

// Raises "IPC [call]: reason" with the system's reason for errno.
[[noreturn]] void IPCerror(const char* call);

// Makes this process a server on a new socket at path (mode 0600, at most 108
// characters): the parent accepts connections for ever and forks a child for
// each, which first runs in_child (when given; it must not raise), then
// makes the connection its standard output and returns its request line (at
// most 9999 characters, the newline kept). Progress lines go to standard
// error when verbose. Raises "ServerSocket: socket error", "ServerSocket:
// bind error" (the path exists, or is too long), "ServerSocket: listen
// error", "ServerSocket: sigaction error", and in the child "ServerSocket:
// dup2 stdout error" and "ServerSocket: fgets error".
std::string ServerSocket(const char* path, bool verbose, void (*in_child)() = nullptr);

// Reaps every finished child without waiting (the server's SIGCHLD handler).
void sigchld_handler(int);

}  // namespace kernel
