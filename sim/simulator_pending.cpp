// The simulator's core library (filled in with the bridge work).
namespace vd::sim {
int placeholder() { return 0; }
}  // namespace vd::sim
