// The GObject holder releases its reference exactly once: at the end of its scope, on reset, and
// after a move only from the holder that owns it.
#include "lib/shell/gobject_ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using orv::shell::GObjectRef;

// A plain GObject and a flag its finalization sets.
struct Watched {
  bool finalized = false;
  GObject* object = nullptr;
  Watched() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
    g_object_weak_ref(
        object, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
  }
};

TEST(GObjectRef, ReleasesTheReferenceWhenItsScopeEnds) {
  Watched watched;
  {
    GObjectRef<GObject> held(watched.object);
    EXPECT_FALSE(watched.finalized);
  }
  EXPECT_TRUE(watched.finalized);
}

TEST(GObjectRef, AMovedReferenceIsReleasedOnceByItsNewHolder) {
  Watched watched;
  g_object_ref(watched.object);  // a second reference, so a double release would show as a finalization
  {
    GObjectRef<GObject> first(watched.object);
    GObjectRef<GObject> second = std::move(first);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), watched.object);
  }
  EXPECT_FALSE(watched.finalized);
  g_object_unref(watched.object);
  EXPECT_TRUE(watched.finalized);
}

TEST(GObjectRef, ANullHolderReleasesNothing) {
  GObjectRef<GObject> empty(nullptr);
  EXPECT_FALSE(empty);
  empty.reset();
}

}  // namespace
