#pragma once
// The flow-duration signatures of Yilmaz et al. (2008), which say where on
// the duration curve a simulation errs: the bias of the high-flow segment
// (FHV), of the slope of the mid-segment (FMS) and of the low-flow segment
// (FLV), in percent.
//
// Over a location's n pairs, with the observed flows o and the simulated
// flows s each in descending order (0-based ranks; round() is half to even;
// a NaN ranks below every number):
//   fhv = 100 * sum(s[i] - o[i]) / sum(o[i]) over i < round(0.02 n);
// then every s <= 0 and every o = 0 become 1e-6 (before the ordering), and
//   fms = 100 * ((ln s[l] - ln s[u]) - (ln o[l] - ln o[u]))
//             / (ln o[l] - ln o[u] + 1e-6), l = round(0.2 n), u = round(0.7 n);
//   flv = -100 * (S - O) / (O + 1e-6), over the last round(0.3 n) ranks,
//         S = sum(ln s - min ln s) and O = sum(ln o - min ln o) there.
// A segment without ranks gives NaN. Everything is in double from the
// flows.
//
// The ranks needed are found by selection, never a full sort. Of a whole
// series (flow_signatures), the flows are counted in buckets of their high
// bits (positive and negative floats order as integers once their bits are
// mapped so; a double takes the bucket of the float nearest it); a second
// pass keeps, in point order, the flows of the buckets low and high enough
// to matter and of the few buckets between that hold a rank needed. The
// segments' flows of the buckets wholly inside them are then summed in
// point order, and only the buckets that hold a rank needed are ordered
// further. Of a series given piece by piece (StreamedSignatures), a sample
// brackets the ranks instead, and one pass keeps what the brackets hold.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vetra {

struct FlowSignatures {
  double fhv = 0.0;
  double fms = 0.0;
  double flv = 0.0;
};

// What the selection works in; kept between calls so that the signatures of
// many locations allocate nothing after the first.
struct SignatureScratch {
  // A series' keys in point order; those the low or the top segment sums,
  // those of the buckets that hold a rank needed, room for a copy, and each
  // such bucket's.
  template <typename Key>
  struct KeyLists {
    std::vector<Key> keys, low, top, wanted, spare;
    std::vector<Key> buckets[4];
  };
  KeyLists<uint32_t> narrow;  // of single-precision flows
  KeyLists<uint64_t> wide;    // of double-precision flows
  KeyLists<uint32_t>& lists(uint32_t) { return narrow; }
  KeyLists<uint64_t>& lists(uint64_t) { return wide; }
  std::vector<uint32_t> counts, bucket_start;
  std::vector<uint8_t> wanted_bucket;
  std::vector<double> values;
  std::vector<double> low_flows;  // the low segment's double-precision flows
};

// The signatures of one location's pairs, from single- or double-precision
// flows.
FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated,
                               SignatureScratch& scratch);
FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated,
                               SignatureScratch& scratch);
FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated);
FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated);

// The signatures of one location from its flows given piece by piece in
// point order, in one pass over them: doubles, or the singles of a location
// that stand for their doubles as of `decimals` decimals
// (store/fixed_decimals.h). A sample of the pairs (every kSampleStep-th
// point's) brackets each rank needed by a window of flows; the pass keeps,
// in point order, the flows within the windows (which alone are then
// ordered) and of the top segment above them, and takes those of the low
// segment below them into one product of their logarithms. Where the sample
// cannot bracket the ranks apart, or a window misses its rank, there is no
// result: the caller then takes the whole series to flow_signatures()
// instead.
template <typename Value>
class StreamedSignatures {
 public:
  static constexpr int32_t kSampleStep = 17;
  static constexpr size_t kAddedPairs = 64;

  // The windows from the samples of the two series (`decimals` for
  // singles); false when they cannot be drawn.
  bool plan(std::span<const Value> observed_sample, std::span<const Value> simulated_sample,
            int32_t decimals, SignatureScratch& scratch);
  // The next `count` pairs, at most kAddedPairs; pair k counts where bit k
  // of `pairs` is set.
  void add(const Value* observed, const Value* simulated, uint64_t pairs, size_t count);
  // The signatures of the pairs added, the same as flow_signatures() gives
  // them but for rounding (the sums are taken in another order, the low
  // segment's logarithms as one of a product); nothing when a window missed
  // its rank or the low segment holds a flow the product cannot take (an
  // infinity, a subnormal).
  std::optional<FlowSignatures> finish(SignatureScratch& scratch);

  StreamedSignatures();
  StreamedSignatures(StreamedSignatures&&) noexcept;
  ~StreamedSignatures();

  struct Series;

 private:
  std::unique_ptr<Series> series_[2];
  size_t n_ = 0;
  int32_t decimals_ = 0;
  bool planned_ = false;
};

}  // namespace vetra
