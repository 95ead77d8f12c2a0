// An encoded answer as a GIO input stream, for WebKit to read while it is
// still being made: a read gives the feed's bytes as soon as they are there
// and otherwise completes when more arrive, in the main context the read was
// started in, so no thread waits for the compressor.
#pragma once

#include "folivane_platform/raw_encoding.hpp"

#include <gio/gio.h>

#include <memory>

namespace folivane_platform {

// A new stream (a reference the caller owns) that reads `feed` to its end. A
// feed closed as failed fails the read in progress ("the answer could not be
// compressed"), so the page's body read fails instead of ending short.
GInputStream* feed_input_stream_new(std::shared_ptr<AnswerFeed> feed);

}  // namespace folivane_platform
