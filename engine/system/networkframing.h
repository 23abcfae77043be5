// The framing of a connection's data (networkframing.cpp), for the network's handles in
// network.cpp: the socket served into the receive ring and the send ring into the socket.
#pragma once

#include "engine/system/network.h"

// Takes what the socket holds, up to a mebibyte, into a framed connection's receive ring;
// 0, or -1 with the connection in error.
int ReceiveMessages(SocketData* d);
// Takes what the socket holds into a raw connection's receive ring, as far as its share
// allows; 0, or -1 with the connection in error.
int ReceiveRaw(SocketData* d);
// Sends what the send ring holds as messages, as far as the socket takes it; a connection
// the peer reset is marked broken.
void SendMessages(SocketData* d);
// A failed socket call that no later call would get through: the connection is gone.
bool FailedForGood();
