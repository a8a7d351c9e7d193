// A network of the test's own, where datagrams are lost on purpose: the
// test process moves into a private network namespace (as root), whose
// loopback nothing can leave, and drops a share of every packet sent there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Moves this process, and all it starts from now on, into a network
// namespace of its own with its loopback up. Empty when done; else why it
// cannot be (not root, no nft), for the test to say as it skips.
std::string enter_private_network();

// From now on each packet sent on the private loopback is dropped with a
// chance of percent in a hundred (0: none); with ports, only a packet from
// or to one of them (once, whichever it is). False when nft refused.
bool set_loss(int percent, const std::vector<std::uint16_t>& ports = {});
