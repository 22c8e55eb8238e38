/*
 * Holds one process-wide function pointer, swapped atomically; each call loads it once and runs
 * that copy, or nothing.
 */
#include "text/pending_messages.h"

#include <atomic>

namespace sorvane {
namespace {
std::atomic<MessagePump> installed_pump{nullptr};
}

void process_pending_messages() {
    if (MessagePump pump = installed_pump.load(std::memory_order_acquire)) pump();
}

MessagePump set_message_pump(MessagePump pump) {
    return installed_pump.exchange(pump, std::memory_order_acq_rel);
}

}  // namespace sorvane
