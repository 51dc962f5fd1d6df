/*
 * Checks the lookup of factories by name, the errors of the facades built on such names, and the
 * reference counting behind Ref. Small local types stand in for real algorithms, so creation and
 * deletion can be observed directly.
 */
#include "lib/core/registry.h"

#include <gtest/gtest.h>

#include "lib/core/certificate.h"
#include "lib/core/ref.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;

struct Shape : ReferenceCounter {};
struct Circle : Shape {};
struct Square : Shape {};

TEST(NameRegistry, TheFirstRowOfANameOrFactoryCounts) {
    using ShapeReg = NameRegistry<Shape>;
    constexpr ShapeReg::Row kRows[] = {
        {"Circle", &Create<Shape, Circle>}, {"Round", &Create<Shape, Circle>}, {"Circle", &Create<Shape, Square>}};
    ShapeReg::Insert(kRows);
    EXPECT_TRUE(dynamic_cast<Circle*>(ShapeReg::GetCreatePointer("Circle")().get()));
    // Both of the first two rows hold the same factory, so looking up its name finds "Circle" even
    // when the factory was fetched as "Round".
    EXPECT_STREQ(ShapeReg::GetName(ShapeReg::GetCreatePointer("Round")), "Circle");
    EXPECT_EQ(ShapeReg::GetCreatePointer("circle"), nullptr);
}

TEST(Facades, RefuseUnknownNamesAndCallsWhileEmpty) {
    EXPECT_EQ(ErrorOf<NoSuchAlgorithmException>([] { Algorithm("SHA-1"); }), "Algorithm not found");
    EXPECT_EQ(ErrorOf<NoSuchAlgorithmException>([] { Certificate("PGP"); }), "Certificate not found");
    EXPECT_EQ(ErrorOf<InvalidKeyException>([] { Key().Generate(); }), "wrong key");
}

TEST(Ref, TheLastHolderDeletes) {
    struct Watched : Shape {
        std::shared_ptr<int> life = std::make_shared<int>();
    };
    Ref<Watched> first = MakeRef<Watched>();
    const std::weak_ptr<int> life = first->life;
    Ref<Shape> second = first;
    // A second Ref made from the raw pointer joins the same count, as the count lives in the
    // object.
    Ref<Shape> third(second.get());
    first = nullptr;
    // second and third hold the same object here; after the move one holder is left and must still
    // keep it alive.
    second = std::move(third);
    EXPECT_FALSE(life.expired());
    second = nullptr;
    EXPECT_TRUE(life.expired());
}

}  // namespace
}  // namespace tul
