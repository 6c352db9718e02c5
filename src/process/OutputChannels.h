// The traffic between a pipe's select loop and its children, on descriptors that never
// block.
//
// OutputChannelsHandler remembers the parent's read ends of the children's outputs and who
// wants their data; it reads a readable channel until it would block (or four pipes' worth
// have come in one pass), a pipe's worth at a time, hands what it read to the receiver in
// chunks of at most 1024 bytes, and closes a channel at end of file.
//
// Raises tarvo::SystemError "fcntl" or "read"; a receiver's exception passes through
// unchanged.
#pragma once

#include "process/DescriptorSet.h"
#include "process/FdOwner.h"
#include "process/ProcessParameters.h"

#include <cstddef>
#include <vector>

namespace tarvo::process {

class OutputChannelsHandler {
public:
    // Makes the descriptor non-blocking and adds it to the loop's read master set. An empty
    // receiver is allowed: the channel is read all the same, its data dropped.
    void registerChannel(FdOwner* out, const DataReceiver* recv, DescriptorSet* readMaster);
    // Reads each channel that select found readable until it would block; a channel at end
    // of file leaves the read master set and is closed.
    void handleOutput(const DescriptorSet* ready, DescriptorSet* readMaster);
    // Reads what the channels still hold once every process has ended, then closes them.
    void drain();

private:
    struct Channel {
        FdOwner* out;
        const DataReceiver* recv; // null: the data is read and dropped
    };

    // True when data was delivered; false at end of file or when nothing is waiting.
    bool readChannel(Channel& channel, DescriptorSet* readMaster);

    std::vector<Channel> m_channels;
    // Kept to spare an allocation a read: what one read took, and the chunk handed on.
    std::vector<char> m_read;
    std::vector<char> m_chunk;
};

} // namespace tarvo::process
