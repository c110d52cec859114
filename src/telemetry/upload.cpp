#include "telemetry/upload.hpp"

namespace vd::telemetry {

Status flushUpstream(Recorder& recorder, const PostBatch& post) {
  TelemetryBatch batch = recorder.Drain();
  if (batch.Empty()) return {};
  Status st = post(batch);
  if (!st) recorder.Merge(batch);
  return st;
}

}  // namespace vd::telemetry
