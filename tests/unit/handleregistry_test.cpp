// HandleRegistry: name generation, lookups and removal.
#include <string>
#include "tests/unit/tclfixture.h"
#include "tclencap/handleregistry.h"

// One counter serves both namespaces: A takes 0, B takes 1, and removing digitizer_0 does not give
// its number back, so A's next handle is 2. Adding a handle also creates its namespace when
// needed.
TEST(HandleRegistryTest, NumbersAreSharedByAllNamespacesAndNeverReused)
{
  HandleRegistry registry;
  EXPECT_EQ(registry.addHandle("A", "digitizer", 10), "digitizer_0");
  EXPECT_EQ(registry.addHandle("B", "thing", 11), "thing_1");
  registry.removeHandle("A", "digitizer_0");
  EXPECT_EQ(registry.addHandle("A", "digitizer", 12), "digitizer_2");
  EXPECT_EQ(registry.findHandle("A", "digitizer_2"), 12);
  EXPECT_EQ(registry.findHandle("B", "thing_1"), 11);
}

TEST(HandleRegistryTest, LookupFailuresAreMinusOneAndMinusTwo)
{
  HandleRegistry registry;
  EXPECT_EQ(registry.findHandle("VELK", "digitizer_0"), HandleRegistry::kNoSuchNamespace);
  EXPECT_EQ(HandleRegistry::kNoSuchNamespace, -1);
  registry.createNamespace("VELK");
  // The namespace now exists but is empty, which moves the answer from -1 to -2.
  EXPECT_EQ(registry.findHandle("VELK", "digitizer_0"), HandleRegistry::kNoSuchHandle);
  EXPECT_EQ(HandleRegistry::kNoSuchHandle, -2);
  std::string name = registry.addHandle("VELK", "digitizer", 3);
  // Names match exactly: other case in the handle gives -2, other case in the namespace -1, and a
  // qualified name is not split into its parts.
  EXPECT_EQ(registry.findHandle("VELK", "DIGITIZER_0"), -2);
  EXPECT_EQ(registry.findHandle("velk", name), -1);
  EXPECT_EQ(registry.findHandle("VELK", "VELK::" + name), -2);
}

TEST(HandleRegistryTest, RemovalFailuresNameNamespaceAndHandle)
{
  HandleRegistry registry;
  EXPECT_EQ(thrownBy([&] { registry.removeHandle("VELK", "digitizer_0"); }),
            "No such namespace in delete: VELK::digitizer_0");
  std::string name = registry.addHandle("VELK", "digitizer", 1);
  EXPECT_EQ(thrownBy([&] { registry.removeHandle("VELK", "digitizer_7"); }),
            "No such handle to delete: VELK::digitizer_7");
  // The failed removal must leave the namespace's other handles in place.
  EXPECT_EQ(registry.findHandle("VELK", name), 1);
  registry.removeHandle("VELK", name);
  EXPECT_EQ(registry.findHandle("VELK", name), -2);
}

TEST(HandleRegistryTest, DuplicateNamespaceThrowsAndKeepsNames)
{
  HandleRegistry registry;
  std::string name = registry.addHandle("VELK", "digitizer", 5);
  // addHandle already made the namespace, so creating it explicitly is a duplicate.
  EXPECT_EQ(thrownBy([&] { registry.createNamespace("VELK"); }),
            "Duplicate handle namespace creation attempted: VELK");
  EXPECT_EQ(registry.findHandle("VELK", name), 5);
  // Differs in case only and is therefore a new namespace; a throw here would fail the test.
  registry.createNamespace("velk");
}

TEST(HandleRegistryTest, ProcessRegistryIsOneInstance)
{
  EXPECT_EQ(&HandleRegistry::instance(), &HandleRegistry::instance());
}
