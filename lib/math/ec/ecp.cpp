/*
 * Gives curve points value semantics over a polymorphic ECPImpl. CreatePoint picks the
 * implementation by the group's field type, and the arithmetic operators reach it through
 * operator*, which throws if there is no point. The compound operators change the point in place;
 * the binary ones take a copy and build on them.
 */
#include "lib/math/ec/ecp.h"

#include <utility>

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/curve_point.h"

namespace tul {
namespace {

template <class... Coordinates>
std::unique_ptr<ECPImpl> CreatePoint(const ECPGroup& group, const Coordinates&... coordinates) {
    // An empty group throws NullPointerException here, before a point is allocated.
    switch (group->GetType()) {
        case FieldType::Prime:
            return tulnew<ECPImplP>(group, coordinates...);
        case FieldType::Binary:
            return tulnew<ECPImpl2M>(group, coordinates...);
    }
    throw LogicalException("unknown type", "ECP::ECP");
}

}  // namespace

ECP::ECP(const ECPGroup& group) : point_(CreatePoint(group)) {}

ECP::ECP(const ECPGroup& group, ByteView encoded) : ECP(group) {
    // The delegated constructor has already finished, so if Import throws, the destructor still
    // runs and frees the point.
    point_->Import(encoded);
}

ECP::ECP(const ECPGroup& group, const Integer& x, const Integer& y) : point_(CreatePoint(group, x, y)) {}

// Dereferencing an empty point throws, so the test is what lets one be copied.
ECP::ECP(const ECP& other) : point_(other ? other->Clone() : nullptr) {}

ECP& ECP::operator=(const ECP& other) {
    // The temporary selects the move assignment, so this does not recurse. A Clone that throws
    // leaves the old point in place, and self-assignment works.
    return *this = ECP(other);
}

const ECPImpl& ECP::operator*() const {
    if (!point_) throw NullPointerException("no point", "ECP::operator->");
    return *point_;
}

ECPImpl& ECP::operator*() {
    return const_cast<ECPImpl&>(*std::as_const(*this));
}

bool ECP::operator==(const ECP& q) const {
    // With at least one side empty the pointers are compared, which is true only if both are null.
    return point_ && q.point_ ? *point_ == *q.point_ : point_ == q.point_;
}

ECP& ECP::operator+=(const ECP& q) {
    **this += *q;
    return *this;
}

ECP& ECP::operator-=(const ECP& q) {
    **this -= *q;
    return *this;
}

ECP& ECP::operator*=(const Integer& k) {
    **this *= k;
    return *this;
}

ECP ECP::operator-() const {
    ECP negative = *this;
    negative->Negate();
    return negative;
}

ECP ECP::SimultaneousMultiple(const ECP& p, const ECP& q, const Integer& k, const Integer& l) {
    if (p.GetGroup() != q.GetGroup()) {
        throw LogicalException("The points are not in the same ECGroup", "SimultaneousMultiple");
    }
    ECP result;
    result.point_ = p->SimultaneousMultiple(*q, k, l);
    return result;
}

ECP operator+(ECP p, const ECP& q) {
    // The compound operator yields an lvalue reference; without the move, returning it would clone
    // the point once more.
    return std::move(p += q);
}

ECP operator-(ECP p, const ECP& q) {
    return std::move(p -= q);
}

ECP operator*(ECP p, const Integer& k) {
    return std::move(p *= k);
}

}  // namespace tul
