// Stand-in for a host plugin that exports nothing.
namespace {
[[maybe_unused]] int Unused() { return 0; }
}  // namespace
