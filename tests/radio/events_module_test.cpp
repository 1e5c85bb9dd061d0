// The library's globals as the services host meets them: loading constructs the notices,
// the radio client, the service and the store, and nothing more; unloading takes them
// down again without having registered with the radio or opened the store's database.
#include "module_fixture.h"
#include "radio/radio.h"

namespace {

class Globals : public svctest::ModuleTest {};

TEST_F(Globals, LoadingAndUnloadingOpenNeitherTheRadioNorTheStore) {
  Load();
  dev_.Settle();
  EXPECT_TRUE(dev_.radio().Registrations().empty());
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::Initialize), 0u);
  EXPECT_EQ(dev_.trace().Count("database"), 0u);
  Free();
  dev_.Settle();
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::Initialize), 0u);
  EXPECT_EQ(dev_.trace().Count("database"), 0u);
  EXPECT_EQ(dev_.trace().Count("kernel", "thread.start"), 0u) << "no run started at load";
}

}  // namespace
