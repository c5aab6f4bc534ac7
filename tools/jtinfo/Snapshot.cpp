// Snapshot: an offscreen (pbuffer) rendering, shaded with the file's
// materials under a head light, the model fitted to the view; and the
// display it needs.
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <osg/ComputeBoundsVisitor>
#include <osg/Material>
#include <osgDB/WriteFile>
#include <osgViewer/Viewer>

#include "Jtinfo.h"

namespace jtinfo {
namespace {

struct Capture : osg::Camera::DrawCallback {
    explicit Capture(osg::Image* image) : image_(image) {}
    void operator()(osg::RenderInfo&) const override {
        image_->readPixels(0, 0, image_->s(), image_->t(), GL_RGBA, GL_UNSIGNED_BYTE);
        done = true;
    }
    osg::ref_ptr<osg::Image> image_;
    mutable bool done = false;
};

} // namespace

bool parseView(const std::string& text, View& view) {
    static const std::pair<const char*, View> names[] = {{"iso", View::Iso},     {"front", View::Front},
                                                         {"back", View::Back},   {"left", View::Left},
                                                         {"right", View::Right}, {"top", View::Top},
                                                         {"bottom", View::Bottom}};
    for (const auto& n : names)
        if (text == n.first) {
            view = n.second;
            return true;
        }
    return false;
}

namespace {

// Where the eye is, seen from the model (z up, the front looking along +y),
// and which way is up in the picture.
void viewAxes(View view, osg::Vec3d& toEye, osg::Vec3d& up) {
    up = osg::Vec3d(0, 0, 1);
    switch (view) {
    case View::Iso: toEye = osg::Vec3d(1, -1, 1); break;
    case View::Front: toEye = osg::Vec3d(0, -1, 0); break;
    case View::Back: toEye = osg::Vec3d(0, 1, 0); break;
    case View::Left: toEye = osg::Vec3d(-1, 0, 0); break;
    case View::Right: toEye = osg::Vec3d(1, 0, 0); break;
    case View::Top: toEye = osg::Vec3d(0, 0, 1), up = osg::Vec3d(0, 1, 0); break;
    case View::Bottom: toEye = osg::Vec3d(0, 0, -1), up = osg::Vec3d(0, -1, 0); break;
    }
    toEye.normalize();
}

// A perspective camera on the box from the view's side, the box's eight
// corners fitted to the picture: the eye at a distance that gives about 30
// degrees of view, then an off-axis frustum exactly around the corners'
// projections (2 % margin on the tighter side) with the picture's aspect.
void fitCamera(osg::Camera& camera, const osg::BoundingBox& box, View view, int width, int height) {
    osg::Vec3d toEye, up;
    viewAxes(view, toEye, up);
    const osg::Vec3d center = box.center();
    const double distance = box.radius() / std::sin(osg::DegreesToRadians(15.0)) + box.radius();
    const osg::Matrixd lookAt = osg::Matrixd::lookAt(center + toEye * distance, center, up);
    double uMin = 1e300, uMax = -1e300, vMin = 1e300, vMax = -1e300, near = 1e300, far = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const osg::Vec3d eye = osg::Vec3d(box.corner(i)) * lookAt; // looking down -z
        const double depth = -eye.z();
        uMin = std::min(uMin, eye.x() / depth), uMax = std::max(uMax, eye.x() / depth);
        vMin = std::min(vMin, eye.y() / depth), vMax = std::max(vMax, eye.y() / depth);
        near = std::min(near, depth), far = std::max(far, depth);
    }
    const double aspect = double(width) / double(height);
    const double halfWidth = std::max((uMax - uMin) / 2, (vMax - vMin) / 2 * aspect) * 1.02;
    const double halfHeight = halfWidth / aspect;
    const double uCenter = (uMin + uMax) / 2, vCenter = (vMin + vMax) / 2;
    near *= 0.9;
    far *= 1.1;
    camera.setViewMatrix(lookAt);
    camera.setProjectionMatrixAsFrustum((uCenter - halfWidth) * near, (uCenter + halfWidth) * near,
                                        (vCenter - halfHeight) * near, (vCenter + halfHeight) * near, near, far);
    camera.setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
}

} // namespace

int snapshot(const std::string& path, const OsgRead& read, const std::string& out, int width, int height,
             View view) {
    // The box of the geometry itself (the node's own bound is a sphere built
    // from the children's spheres).
    osg::ComputeBoundsVisitor boxes;
    read.node->accept(boxes);
    const osg::BoundingBox& box = boxes.getBoundingBox();
    if (!box.valid() || box.radius() <= 0) return fail(path + ": nothing to render (no geometry)");

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = 0;
    traits->y = 0;
    traits->width = width;
    traits->height = height;
    traits->red = traits->green = traits->blue = 8;
    traits->depth = 24;
    traits->windowDecoration = false;
    traits->doubleBuffer = false;
    traits->pbuffer = true;
    osg::ref_ptr<osg::GraphicsContext> gc = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!gc || !gc->valid())
        return fail(out + ": cannot create an offscreen OpenGL context" +
                    std::string(std::getenv("DISPLAY") ? "" : " (no DISPLAY; install xvfb-run or run under Xvfb)"));

    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(read.node.get());
    // Geometry without a material of its own is drawn light grey.
    osg::ref_ptr<osg::Material> fallback = new osg::Material;
    fallback->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.75f, 0.75f, 0.75f, 1.0f));
    fallback->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0.25f, 0.25f, 0.25f, 1.0f));
    osg::StateSet* ss = root->getOrCreateStateSet();
    ss->setAttributeAndModes(fallback.get(), osg::StateAttribute::ON);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    ss->setMode(GL_DEPTH_TEST, osg::StateAttribute::ON);
    ss->setMode(GL_NORMALIZE, osg::StateAttribute::ON);

    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setSceneData(root.get());
    viewer.setLightingMode(osg::View::HEADLIGHT);
    osg::Camera* camera = viewer.getCamera();
    camera->setGraphicsContext(gc.get());
    camera->setViewport(new osg::Viewport(0, 0, width, height));
    camera->setDrawBuffer(GL_FRONT);
    camera->setReadBuffer(GL_FRONT);
    camera->setClearColor(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    camera->setClearMask(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    fitCamera(*camera, box, view, width, height);

    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    osg::ref_ptr<Capture> capture = new Capture(image.get());
    camera->setFinalDrawCallback(capture.get());

    viewer.realize();
    if (!viewer.isRealized()) return fail(out + ": cannot start offscreen rendering");
    viewer.frame();
    if (!capture->done) return fail(out + ": the offscreen frame was not drawn");
    if (!osgDB::writeImageFile(*image, out)) return fail(out + ": cannot write the image (is osgdb_png installed?)");
    std::cout << "Wrote " << out << " (" << width << "x" << height << ")" << std::endl;
    return 0;
}

// Without a display, runs this same command again under xvfb-run (once).
void reexecUnderXvfb(int argc, char** argv) {
    if (std::getenv("DISPLAY") || std::getenv("JTINFO_UNDER_XVFB")) return;
    const std::string self = selfPath();
    if (self.empty()) return;
    ::setenv("JTINFO_UNDER_XVFB", "1", 1);
    std::vector<char*> args;
    std::string xvfb = "xvfb-run", autoNumber = "-a", server = "-s", screen = "-screen 0 1920x1080x24";
    args.push_back(&xvfb[0]);
    args.push_back(&autoNumber[0]);
    args.push_back(&server[0]);
    args.push_back(&screen[0]);
    std::string selfArg = self;
    args.push_back(&selfArg[0]);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    // Not installed: go on and report the missing context.
}

} // namespace jtinfo
