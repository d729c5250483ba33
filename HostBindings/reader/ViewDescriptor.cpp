// The view descriptor, after the light field descriptor: the part is put in its
// principal frame (centre of its surface, axes of its surface's spread), each
// axis scaled to the part's reach along it (the views compare shapes, not
// proportions: those are the frame's extents), then to the sphere about the
// centre that holds it, seen from 13 directions of that frame,
// and each view described by Zernike magnitudes of its silhouette and of its two
// depth images and by Fourier magnitudes of its outline, all of which stay the
// same when the image turns or is mirrored. What remains free, the order and
// signs of the axes, is left to the comparison: it takes the best of the 48
// signed permutations of the axes, which map the 13 directions onto themselves.
//
// An axis whose spread equals another's is not fixed by the spread: in that
// plane the frame is turned to the strongest k-fold pattern of the view along
// the third axis (k from 2 to 8), so that a square flange or a ring of holes
// is seen the same way however the part was turned.
//
// Every value is computed from IEEE arithmetic and the square root alone (PortableMath.h in place
// of the C runtime's trigonometry), so that a mesh gives the same bytes on every platform.
#include "ViewDescriptor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PortableMath.h"

namespace part_views {

namespace {

typedef std::array<double, 3> Vec;

using portable::kPi;
// Spreads closer than this share of the larger leave their plane's axes to the views' pattern.
const double kEqualSpread = 0.1;
// The least reach of an axis, as a share of the widest, that the views stretch to the others': a
// flat part (a sheet, an open mesh) keeps a finite scale.
const double kFlattest = 1e-3;
const int kOutlineBins = 64;
const size_t kAngles = kZernikeOrder + 1;
// The largest value of each feature kind that its byte can tell (larger ones saturate).
const double kZernikeCap = 1.0;
const double kFourierCap = 1.0;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Unit(const Vec& a) {
  const double n = Norm(a);
  return n > 0 ? Vec{a[0] / n, a[1] / n, a[2] / n} : Vec{0, 0, 0};
}

const int kDirectionVectors[kDirections][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0},
                                               {1, 0, 1},  {1, 0, -1}, {0, 1, 1}, {0, 1, -1}, {1, 1, 1},
                                               {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}};

// Eigenvalues (descending) and unit eigenvectors of a symmetric 3 x 3 matrix, by Jacobi rotations.
void Eigen(double a[3][3], double values[3], Vec vectors[3]) {
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (off < 1e-30 * (a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2]) || off == 0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k) {  // A := A J
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // A := J^T A
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) { return a[x][x] > a[y][y]; });
  for (int i = 0; i < 3; ++i) {
    values[i] = a[order[i]][order[i]];
    vectors[i] = Unit(Vec{v[0][order[i]], v[1][order[i]], v[2][order[i]]});
  }
}

// The Zernike polynomials' radial parts and angles, per pixel of the image, once.
struct ZernikeTable {
  struct Term {
    int n, m;
  };
  Term terms[kZernike];
  std::vector<float> radial;          // kZernike per pixel
  std::vector<float> cosines, sines;  // m = 0..kZernikeOrder per pixel
  std::vector<float> radius, angle;
  std::vector<uint8_t> inside;

  ZernikeTable() {
    int t = 0;
    for (int n = 0; n <= kZernikeOrder; ++n)
      for (int m = n % 2; m <= n; m += 2) terms[t++] = Term{n, m};
    const int pixels = kResolution * kResolution;
    radial.assign(static_cast<size_t>(pixels) * kZernike, 0.0f);
    cosines.assign(static_cast<size_t>(pixels) * kAngles, 0.0f);
    sines.assign(static_cast<size_t>(pixels) * kAngles, 0.0f);
    radius.assign(static_cast<size_t>(pixels), 0.0f);
    angle.assign(static_cast<size_t>(pixels), 0.0f);
    inside.assign(static_cast<size_t>(pixels), 0);
    for (int j = 0; j < kResolution; ++j)
      for (int i = 0; i < kResolution; ++i) {
        const size_t p = static_cast<size_t>(j * kResolution + i);
        const double x = -1 + (i + 0.5) * 2.0 / kResolution, y = -1 + (j + 0.5) * 2.0 / kResolution;
        const double rho = std::sqrt(x * x + y * y), theta = portable::ArcTangent2(y, x);
        radius[p] = static_cast<float>(rho);
        angle[p] = static_cast<float>(theta);
        if (rho > 1) continue;
        inside[p] = 1;
        for (int m = 0; m <= kZernikeOrder; ++m) {
          double sine, cosine;
          portable::SinCos(m * theta, sine, cosine);
          cosines[p * kAngles + static_cast<size_t>(m)] = static_cast<float>(cosine);
          sines[p * kAngles + static_cast<size_t>(m)] = static_cast<float>(sine);
        }
        for (int k = 0; k < kZernike; ++k) {
          const int n = terms[k].n, m = terms[k].m;
          double r = 0;
          for (int s = 0; s <= (n - m) / 2; ++s) {
            double c = ((s % 2) ? -1.0 : 1.0);
            c *= portable::Factorial(n - s) /
                 (portable::Factorial(s) * portable::Factorial((n + m) / 2 - s) * portable::Factorial((n - m) / 2 - s));
            r += c * portable::WholePower(rho, n - 2 * s);
          }
          radial[p * kZernike + static_cast<size_t>(k)] = static_cast<float>(r);
        }
      }
  }
};

const ZernikeTable& Table() {
  static const ZernikeTable table;
  return table;
}

// One view: the nearest and farthest depth of the triangles over each pixel (-inf/+inf: none).
struct Image {
  std::vector<float> front, back;  // largest and smallest depth along the direction
  Image() : front(kResolution * kResolution), back(kResolution * kResolution) { Clear(); }
  void Clear() {
    std::fill(front.begin(), front.end(), -std::numeric_limits<float>::infinity());
    std::fill(back.begin(), back.end(), std::numeric_limits<float>::infinity());
  }
  bool Covered(size_t p) const { return front[p] >= back[p]; }
  void Mark(int i, int j, float z) {
    if (i < 0 || j < 0 || i >= kResolution || j >= kResolution) return;
    const size_t p = static_cast<size_t>(j * kResolution + i);
    front[p] = std::max(front[p], z);
    back[p] = std::min(back[p], z);
  }
};

struct Frame {
  std::vector<float> xyz;         // the vertices in the principal frame, over the holding radius
  std::vector<uint32_t> indices;  // three per triangle
  std::vector<uint64_t> edges;    // each edge of the triangles once: its lower index << 32 | its higher
};

// Triangles that share an edge draw it once: the edges in increasing order, each once. They are
// bucketed by their lower vertex (a counting sort), and each vertex's few higher ends sorted: the
// same list as a sort of all of them, in a fraction of its time on a large mesh.
void FindEdges(Frame& frame) {
  frame.edges.clear();
  const size_t triangles = frame.indices.size() / 3, vertices = frame.xyz.size() / 3;
  auto end = [&](size_t t, int k, bool lower) {
    const uint32_t a = frame.indices[3 * t + static_cast<size_t>(k)],
                   b = frame.indices[3 * t + static_cast<size_t>(k + 1) % 3];
    return lower == (a < b) ? a : b;
  };
  std::vector<size_t> start(vertices + 1, 0);
  for (size_t t = 0; t < triangles; ++t)
    for (int k = 0; k < 3; ++k) {
      const uint32_t lower = end(t, k, true);
      if (lower >= vertices) throw std::out_of_range("a triangle's vertex is not in the mesh");
      ++start[lower + 1];
    }
  for (size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> higher(start[vertices]);
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t t = 0; t < triangles; ++t)
    for (int k = 0; k < 3; ++k) higher[next[end(t, k, true)]++] = end(t, k, false);
  frame.edges.reserve(higher.size());
  for (size_t v = 0; v < vertices; ++v) {
    const auto first = higher.begin() + static_cast<std::ptrdiff_t>(start[v]),
               last = higher.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
    std::sort(first, last);
    for (auto b = first; b != last; ++b)
      if (b == first || *b != *(b - 1)) frame.edges.push_back(static_cast<uint64_t>(v) << 32 | *b);
  }
}

// Draws the triangles seen along `d` with the image axes `u`, `v`: every pixel whose centre a
// triangle covers, and every pixel its edges cross (so that parts thinner than a pixel show).
void Render(const Frame& frame, const Vec& u, const Vec& v, const Vec& d, Image& image) {
  image.Clear();
  const size_t vertices = frame.xyz.size() / 3;
  std::vector<float> sx(vertices), sy(vertices), sz(vertices);
  const double half = kResolution / 2.0;
  for (size_t i = 0; i < vertices; ++i) {
    const Vec p{frame.xyz[3 * i], frame.xyz[3 * i + 1], frame.xyz[3 * i + 2]};
    sx[i] = static_cast<float>((Dot(p, u) + 1) * half);
    sy[i] = static_cast<float>((Dot(p, v) + 1) * half);
    sz[i] = static_cast<float>(Dot(p, d));
  }
  // Every pixel the edge crosses, each once, with the depths where the edge enters and leaves it.
  auto edge = [&](uint32_t a, uint32_t b) {
    const double x0 = sx[a], y0 = sy[a], z0 = sz[a];
    const double dx = sx[b] - x0, dy = sy[b] - y0, dz = sz[b] - z0;
    int i = static_cast<int>(std::floor(x0)), j = static_cast<int>(std::floor(y0));
    const int iEnd = static_cast<int>(std::floor(sx[b])), jEnd = static_cast<int>(std::floor(sy[b]));
    const int stepI = dx > 0 ? 1 : -1, stepJ = dy > 0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    // The edge's parameter where it crosses the next column and row boundary, and per pixel.
    double nextI = dx != 0 ? ((dx > 0 ? i + 1 : i) - x0) / dx : inf,
           nextJ = dy != 0 ? ((dy > 0 ? j + 1 : j) - y0) / dy : inf;
    const double perI = dx != 0 ? std::fabs(1 / dx) : inf, perJ = dy != 0 ? std::fabs(1 / dy) : inf;
    double enter = 0;
    for (int left = std::abs(iEnd - i) + std::abs(jEnd - j); left >= 0; --left) {
      const double leave = std::min({nextI, nextJ, 1.0});
      image.Mark(i, j, static_cast<float>(z0 + enter * dz));
      image.Mark(i, j, static_cast<float>(z0 + leave * dz));
      if (left == 0) break;
      if (nextI < nextJ) {
        i += stepI;
        nextI += perI;
      } else {
        j += stepJ;
        nextJ += perJ;
      }
      enter = leave;
    }
  };
  for (uint64_t e : frame.edges) edge(static_cast<uint32_t>(e >> 32), static_cast<uint32_t>(e & 0xFFFFFFFFu));
  for (size_t t = 0; t + 2 < frame.indices.size(); t += 3) {
    const uint32_t a = frame.indices[t], b = frame.indices[t + 1], c = frame.indices[t + 2];
    const float area = (sx[b] - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (sy[b] - sy[a]);
    if (std::fabs(area) < 1e-12f) continue;
    const int i0 = std::max(0, static_cast<int>(std::ceil(std::min({sx[a], sx[b], sx[c]}) - 0.5f)));
    const int i1 = std::min(kResolution - 1, static_cast<int>(std::floor(std::max({sx[a], sx[b], sx[c]}) - 0.5f)));
    const int j0 = std::max(0, static_cast<int>(std::ceil(std::min({sy[a], sy[b], sy[c]}) - 0.5f)));
    const int j1 = std::min(kResolution - 1, static_cast<int>(std::floor(std::max({sy[a], sy[b], sy[c]}) - 0.5f)));
    // Along a row each weight is linear in x: only the span where all three are positive (widened by
    // a hundredth of a pixel for rounding) is tried, so a long thin triangle costs its length, not
    // its box.
    const double slopes[3] = {(sy[b] - sy[c]) / static_cast<double>(area), (sy[c] - sy[a]) / static_cast<double>(area),
                              (sy[a] - sy[b]) / static_cast<double>(area)};
    for (int j = j0; j <= j1; ++j) {
      const double py = j + 0.5;
      // The weights at x = 0 of this row.
      const double wa0 = (static_cast<double>(sx[b]) * (sy[c] - py) - static_cast<double>(sx[c]) * (sy[b] - py)) / area;
      const double wb0 = (static_cast<double>(sx[c]) * (sy[a] - py) - static_cast<double>(sx[a]) * (sy[c] - py)) / area;
      const double at0[3] = {wa0, wb0, 1 - wa0 - wb0};
      double low = i0, high = i1;
      for (int k = 0; k < 3; ++k) {
        if (slopes[k] > 0) {
          low = std::max(low, -at0[k] / slopes[k] - 0.5);
        } else if (slopes[k] < 0) {
          high = std::min(high, -at0[k] / slopes[k] - 0.5);
        } else if (at0[k] < -1e-6) {
          high = -1;  // a row outside the triangle
        }
      }
      if (!(low - 0.01 <= high + 0.01)) continue;  // also when either bound is no number
      const int from = std::max(i0, static_cast<int>(std::ceil(low - 0.01)));
      const int to = std::min(i1, static_cast<int>(std::floor(high + 0.01)));
      for (int i = from; i <= to; ++i) {
        const float px = i + 0.5f, py = j + 0.5f;
        const float wa = ((sx[b] - px) * (sy[c] - py) - (sx[c] - px) * (sy[b] - py)) / area;
        const float wb = ((sx[c] - px) * (sy[a] - py) - (sx[a] - px) * (sy[c] - py)) / area;
        const float wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        image.Mark(i, j, wa * sz[a] + wb * sz[b] + wc * sz[c]);
      }
    }
  }
}

uint8_t Byte(double value, double cap) {
  const double q = std::sqrt(std::max(0.0, value) / cap);
  return static_cast<uint8_t>(std::lround(255 * std::min(1.0, q)));
}

// The features of one view into `out` (kFeaturesPerView bytes).
void Describe(const Image& image, uint8_t* out) {
  const ZernikeTable& z = Table();
  std::complex<double> moments[3][kZernike];
  double outline[kOutlineBins] = {};
  for (size_t p = 0; p < image.front.size(); ++p) {
    if (!z.inside[p] || !image.Covered(p)) continue;
    const double values[3] = {1.0, (1 + image.front[p]) / 2.0, (1 - image.back[p]) / 2.0};
    for (int k = 0; k < kZernike; ++k) {
      const int m = z.terms[k].m;
      const double r = z.radial[p * kZernike + static_cast<size_t>(k)];
      const std::complex<double> basis(r * z.cosines[p * kAngles + static_cast<size_t>(m)],
                                       -r * z.sines[p * kAngles + static_cast<size_t>(m)]);
      for (int f = 0; f < 3; ++f) moments[f][k] += values[f] * basis;
    }
    int bin = static_cast<int>((z.angle[p] + kPi) / (2 * kPi) * kOutlineBins);
    bin = std::min(kOutlineBins - 1, std::max(0, bin));
    outline[bin] = std::max(outline[bin], static_cast<double>(z.radius[p]));
  }
  const double pixelArea = 4.0 / (kResolution * kResolution);
  uint8_t* at = out;
  auto zernike = [&](int f) {
    for (int k = 0; k < kZernike; ++k)
      *at++ = Byte(portable::Magnitude(moments[f][k]) * (z.terms[k].n + 1) / kPi * pixelArea, kZernikeCap);
  };
  zernike(0);
  // The outline's radius by angle: its Fourier magnitudes over the mean radius.
  double magnitudes[kFourier + 1];
  for (int k = 0; k <= kFourier; ++k) {
    std::complex<double> sum;
    for (int b = 0; b < kOutlineBins; ++b) sum += outline[b] * portable::Polar(-2 * kPi * k * b / kOutlineBins);
    magnitudes[k] = portable::Magnitude(sum);
  }
  for (int k = 1; k <= kFourier; ++k) *at++ = Byte(magnitudes[0] > 0 ? magnitudes[k] / magnitudes[0] : 0, kFourierCap);
  zernike(1);
  zernike(2);
}

// Turns axes i and j about axis k to the strongest k-fold pattern of the view along axis k.
void TurnInPlane(Frame& frame, Vec axes[3], int i, int j, int k) {
  Image image;
  Vec u{0, 0, 0}, v{0, 0, 0}, d{0, 0, 0};
  u[static_cast<size_t>(i)] = 1;
  v[static_cast<size_t>(j)] = 1;
  d[static_cast<size_t>(k)] = 1;
  Render(frame, u, v, d, image);
  const ZernikeTable& z = Table();
  std::complex<double> pattern[9];
  double total = 0;
  for (size_t p = 0; p < image.front.size(); ++p) {
    if (!z.inside[p] || !image.Covered(p)) continue;
    const double w = (1 + (1 + image.front[p]) / 2.0 + (1 - image.back[p]) / 2.0) * z.radius[p] * z.radius[p];
    total += w;
    for (int q = 2; q <= 8; ++q) pattern[q] += w * portable::Polar(q * static_cast<double>(z.angle[p]));
  }
  double strongest = 0;
  for (int q = 2; q <= 8; ++q) strongest = std::max(strongest, portable::Magnitude(pattern[q]));
  if (!(total > 0) || strongest < 0.02 * total) return;  // no pattern to turn to
  int fold = 2;
  while (portable::Magnitude(pattern[fold]) < 0.5 * strongest) ++fold;
  const double alpha = portable::Angle(pattern[fold]) / fold;
  double s, c;
  portable::SinCos(alpha, s, c);
  const Vec ai = axes[i], aj = axes[j];
  for (int n = 0; n < 3; ++n) {
    axes[i][static_cast<size_t>(n)] = c * ai[static_cast<size_t>(n)] + s * aj[static_cast<size_t>(n)];
    axes[j][static_cast<size_t>(n)] = -s * ai[static_cast<size_t>(n)] + c * aj[static_cast<size_t>(n)];
  }
  for (size_t p = 0; p + 2 < frame.xyz.size(); p += 3) {
    const double x = frame.xyz[p + static_cast<size_t>(i)], y = frame.xyz[p + static_cast<size_t>(j)];
    frame.xyz[p + static_cast<size_t>(i)] = static_cast<float>(c * x + s * y);
    frame.xyz[p + static_cast<size_t>(j)] = static_cast<float>(-s * x + c * y);
  }
}

// The extent of the central section normal to `axis` in the two other axes, in order.
void Section(const Frame& frame, int axis, double level, double out[2]) {
  const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  double low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double high[2] = {-low[0], -low[1]};
  auto add = [&](const float* a, const float* b) {
    const double da = a[axis] - level, db = b[axis] - level;
    if ((da < 0) == (db < 0)) return;
    const double t = da / (da - db);
    for (int k = 0; k < 2; ++k) {
      const int o = others[axis][k];
      const double x = a[o] + t * (b[o] - a[o]);
      low[k] = std::min(low[k], x);
      high[k] = std::max(high[k], x);
    }
  };
  for (size_t t = 0; t + 2 < frame.indices.size(); t += 3) {
    const float* a = &frame.xyz[3 * static_cast<size_t>(frame.indices[t])];
    const float* b = &frame.xyz[3 * static_cast<size_t>(frame.indices[t + 1])];
    const float* c = &frame.xyz[3 * static_cast<size_t>(frame.indices[t + 2])];
    add(a, b);
    add(b, c);
    add(c, a);
  }
  for (int k = 0; k < 2; ++k) out[k] = high[k] >= low[k] ? high[k] - low[k] : 0;
}

}  // namespace

void ComputePartViews(const std::vector<ViewMesh>& meshes, PartViews& views) {
  views = PartViews();
  try {
    Frame frame;
    for (const ViewMesh& mesh : meshes) {
      const uint32_t offset = static_cast<uint32_t>(frame.xyz.size() / 3);
      frame.xyz.insert(frame.xyz.end(), mesh.coordinates->begin(), mesh.coordinates->end());
      for (uint32_t index : *mesh.indices) frame.indices.push_back(offset + index);
    }
    FindEdges(frame);
    // The surface's centre and spread, exactly over each triangle.
    double area = 0, first[3] = {0, 0, 0}, second[3][3] = {};
    auto vertex = [&](uint32_t i) {
      return Vec{frame.xyz[3 * size_t{i}], frame.xyz[3 * size_t{i} + 1], frame.xyz[3 * size_t{i} + 2]};
    };
    for (size_t t = 0; t + 2 < frame.indices.size(); t += 3) {
      const Vec a = vertex(frame.indices[t]), b = vertex(frame.indices[t + 1]), c = vertex(frame.indices[t + 2]);
      const double w = Norm(Cross(Sub(b, a), Sub(c, a))) / 2;
      if (!(w > 0)) continue;
      area += w;
      const Vec s{a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
      for (int r = 0; r < 3; ++r) {
        first[r] += w * s[static_cast<size_t>(r)] / 3;
        for (int q = 0; q < 3; ++q)
          second[r][q] += w / 12 *
                          (a[static_cast<size_t>(r)] * a[static_cast<size_t>(q)] +
                           b[static_cast<size_t>(r)] * b[static_cast<size_t>(q)] +
                           c[static_cast<size_t>(r)] * c[static_cast<size_t>(q)] +
                           s[static_cast<size_t>(r)] * s[static_cast<size_t>(q)]);
      }
    }
    if (!(area > 0) || !std::isfinite(area)) return;
    const Vec centre{first[0] / area, first[1] / area, first[2] / area};
    double spread[3][3];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q)
        spread[r][q] = second[r][q] / area - centre[static_cast<size_t>(r)] * centre[static_cast<size_t>(q)];
    double values[3];
    Vec axes[3];
    Eigen(spread, values, axes);

    // The vertices in the frame, over the radius of the sphere about the centre that holds them.
    double radius = 0;
    std::vector<double> local(frame.xyz.size());
    for (size_t p = 0; p + 2 < frame.xyz.size(); p += 3) {
      const Vec q = Sub(Vec{frame.xyz[p], frame.xyz[p + 1], frame.xyz[p + 2]}, centre);
      for (int k = 0; k < 3; ++k) local[p + static_cast<size_t>(k)] = Dot(q, axes[k]);
      radius = std::max(radius, Norm(q));
    }
    if (!(radius > 0) || !std::isfinite(radius)) return;
    for (size_t p = 0; p < local.size(); ++p) frame.xyz[p] = static_cast<float>(local[p] / radius);

    auto near = [](double a, double b) { return a - b <= kEqualSpread * std::max(a, 1e-300); };
    const bool upper = near(values[0], values[1]), lower = near(values[1], values[2]);
    if (upper && !lower) TurnInPlane(frame, axes, 0, 1, 2);
    if (lower && !upper) TurnInPlane(frame, axes, 1, 2, 0);

    // The part's own measures in the frame, before its proportions are taken out.
    double reach[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      double low = std::numeric_limits<double>::max(), high = -low;
      for (size_t p = static_cast<size_t>(k); p < frame.xyz.size(); p += 3) {
        low = std::min(low, static_cast<double>(frame.xyz[p]));
        high = std::max(high, static_cast<double>(frame.xyz[p]));
      }
      reach[k] = std::max(std::fabs(low), std::fabs(high));
      views.extents[k] = (high - low) * radius;
      Section(frame, k, (low + high) / 2, views.sections[k]);
      views.sections[k][0] *= radius;
      views.sections[k][1] *= radius;
    }
    // The views see the part with its proportions taken out: each axis scaled to the part's reach
    // along it, then the whole to the sphere that holds it. Members of a family that differ in
    // length, width or thickness then look alike; the frame's extents tell the proportions.
    const double widest = std::max({reach[0], reach[1], reach[2]});
    if (!(widest > 0)) return;
    for (double& r : reach) r = std::max(r, kFlattest * widest);
    // Axes that the spread leaves free are scaled alike (by the larger reach), so that how they were
    // turned in their plane does not change the stretch.
    if (upper && lower) reach[0] = reach[1] = reach[2] = widest;
    if (upper && !lower) reach[0] = reach[1] = std::max(reach[0], reach[1]);
    if (lower && !upper) reach[1] = reach[2] = std::max(reach[1], reach[2]);
    double holding = 0;
    for (size_t p = 0; p + 2 < frame.xyz.size(); p += 3) {
      double q = 0;
      for (int k = 0; k < 3; ++k) {
        const double x = frame.xyz[p + static_cast<size_t>(k)] / reach[k];
        local[p + static_cast<size_t>(k)] = x;
        q += x * x;
      }
      holding = std::max(holding, q);
    }
    holding = std::sqrt(holding);
    if (!(holding > 0) || !std::isfinite(holding)) return;
    for (size_t p = 0; p < local.size(); ++p) frame.xyz[p] = static_cast<float>(local[p] / holding);

    // The views, each of which reads the frame alone, drawn on as many threads as there are cores.
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex guard;
    auto draw = [&] {
      try {
        Image image;
        for (int n = next++; n < kDirections; n = next++) {
          const Vec d =
              Unit(Vec{static_cast<double>(kDirectionVectors[n][0]), static_cast<double>(kDirectionVectors[n][1]),
                       static_cast<double>(kDirectionVectors[n][2])});
          // Any image axes do: the features do not change when the image turns or is mirrored.
          int least = 0;
          for (int k = 1; k < 3; ++k)
            if (std::fabs(d[static_cast<size_t>(k)]) < std::fabs(d[static_cast<size_t>(least)])) least = k;
          Vec e{0, 0, 0};
          e[static_cast<size_t>(least)] = 1;
          const Vec u = Unit(Cross(d, e)), v = Cross(d, u);
          Render(frame, u, v, d, image);
          Describe(image, views.features + n * kFeaturesPerView);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(guard);
        if (!failure) failure = std::current_exception();
        next = kDirections;
      }
    };
    std::vector<std::thread> helpers;
    const unsigned cores =
        std::min(std::max(std::thread::hardware_concurrency(), 1u), static_cast<unsigned>(kDirections));
    try {
      while (helpers.size() + 1 < cores) helpers.emplace_back(draw);
    } catch (const std::exception&) {  // fewer threads: this one draws the rest
    }
    draw();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    views.present = true;
  } catch (const std::exception&) {
    views = PartViews();
  }
}

}  // namespace part_views
