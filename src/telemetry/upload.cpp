/*
 * Draining before posting means records made during the post land in the next batch, and a failed
 * post merges its batch back.
 */
#include "telemetry/upload.hpp"

namespace vd::telemetry {

Status flushUpstream(Recorder& recorder, const PostBatch& post) {
  TelemetryBatch batch = recorder.drain();
  if (batch.empty()) return {};
  Status st = post(batch);
  if (!st) recorder.merge(batch);
  return st;
}

}  // namespace vd::telemetry
