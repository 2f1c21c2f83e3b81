// The limits after which the tests take a wait for a hang, scaled for the hosts that run the programs under test.
#pragma once

#include <chrono>

#ifndef CORVANTELIS_SLOWDOWN
#error "the build gives every test program CORVANTELIS_SLOWDOWN"
#endif

namespace fixture {

// How many times longer than natively anything may take here: under an emulator (Wine, qemu) or the sanitizers,
// on a machine of two cores that runs other suites beside this one, a program's start or answer has been seen to
// take five times its usual time and more.
constexpr int slowdown = CORVANTELIS_SLOWDOWN;

// The limit on a hang of something that natively ends well within native. A case shows what ends a wait and what
// it leaves, never how fast: nothing that ends is ever failed for its time short of this.
template <typename Duration>
constexpr Duration hangLimit(Duration native)
{
    return native * slowdown;
}

}  // namespace fixture
