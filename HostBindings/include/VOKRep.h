// The host's graphical representations: a triangulated 3D representation and a
// bag of representations. A representation is destroyed with Destroy(), never
// with delete, so that it is released by the library that made it.
#ifndef VOKRep_h
#define VOKRep_h

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VOKTypes.h"

class HB_API VOKRep {
 public:
  VOKRep(const VOKRep&) = delete;
  VOKRep& operator=(const VOKRep&) = delete;

  /** A new representation without geometry. */
  static VOKRep* Create();

  /** Destroys the representation (and, for a bag, everything it holds). */
  virtual void Destroy();
  /** The class name: "VOKRep", "VOK3DRep" or "VOK3DBagRep". */
  virtual const char* IsA() const;
  /** 1 when the representation's class, or one of its base classes, is named `className`. */
  virtual int IsAKindOf(const char* className) const;

 protected:
  VOKRep();
  virtual ~VOKRep();
};

/** Triangles over a list of vertices (single-precision coordinates). */
class HB_API VOK3DRep : public VOKRep {
 public:
  /** A new representation taking the vertices (x, y, z each) and the triangles (three vertex
   * indices each); null when an index is out of range or the sizes are not multiples of 3. */
  static VOK3DRep* Create(std::vector<float> coordinates, std::vector<uint32_t> indices);

  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  size_t GetVertexCount() const { return _coordinates.size() / 3; }
  size_t GetTriangleCount() const { return _indices.size() / 3; }
  /** x, y, z of each vertex, in order. */
  const std::vector<float>& GetCoordinates() const { return _coordinates; }
  /** Three vertex indices per triangle, counter-clockwise seen from outside. */
  const std::vector<uint32_t>& GetIndices() const { return _indices; }

 protected:
  VOK3DRep(std::vector<float> coordinates, std::vector<uint32_t> indices);
  ~VOK3DRep() override;

 private:
  std::vector<float> _coordinates;
  std::vector<uint32_t> _indices;
};

/** A bag of representations; it owns them and destroys them with itself. */
class HB_API VOK3DBagRep : public VOKRep {
 public:
  static VOK3DBagRep* Create();

  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  /** Takes ownership of `child` (ignored when null). */
  void AddChild(VOKRep* child);
  size_t GetChildCount() const { return _children.size(); }
  VOKRep* GetChild(size_t index) const { return index < _children.size() ? _children[index] : nullptr; }

 protected:
  VOK3DBagRep();
  ~VOK3DBagRep() override;

 private:
  std::vector<VOKRep*> _children;
};

#endif
