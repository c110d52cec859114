#pragma once
// A non-leading process hands its records to the leader; what it could not
// deliver stays for the next flush.
#include <functional>

#include "telemetry/recorder.hpp"
#include "util/result.hpp"

namespace vd::telemetry {

using PostBatch = std::function<Status(const TelemetryBatch&)>;

// Drains `recorder` and posts a non-empty batch; merges it back when posting
// fails. Returns the post's outcome (ok when there was nothing to send).
Status flushUpstream(Recorder& recorder, const PostBatch& post);

}  // namespace vd::telemetry
