// The client's goodbye: one leave datagram to a server of this system that
// welcomed it, sent as the client ends, however it ends (the end of its
// input, the quit word, or a signal that ends it), so that the others hear
// at once that it has gone instead of when the server next finds its port
// closed.
#pragma once

// The server welcomed the client: from now on an ending sends the leave, a
// datagram of its seal alone (SEAL_SIZE bytes at leave), on socket, which is
// connected to the server; with a room key, sealed in the session ahead of
// time, since a signal handler cannot use the library.
void farewell_arm(int socket, const char* leave);

// With a room key, seals the leave again as the newest record of the
// session; the datagram layer calls it after each record it sends.
void farewell_refresh();

// Sends the leave, if armed, at most once. Safe in a signal handler: it only
// sends one datagram, without waiting.
void farewell_send();

// Without a terminal of the client's own, which takes them itself, the
// signals that end the client send the leave first; a signal the client was
// started with ignored stays ignored.
void farewell_on_ending_signals();
