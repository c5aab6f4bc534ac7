// Snapshot: an offscreen (pbuffer) rendering, shaded with the file's
// materials under a head light, the model fitted to the view; and the
// display it needs.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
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

int snapshot(const std::string& path, const OsgRead& read, const std::string& out, int width, int height) {
    // The sphere around the geometry's box: tighter than the node's own
    // bound, which is built from the children's spheres.
    osg::ComputeBoundsVisitor boxes;
    read.node->accept(boxes);
    const osg::BoundingBox& box = boxes.getBoundingBox();
    if (!box.valid() || box.radius() <= 0) return fail(path + ": nothing to render (no geometry)");
    const osg::BoundingSphere bound(box.center(), box.radius());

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

    // Looking down at the model from the front right, z up, the bounding
    // sphere filling the narrower side of the view.
    const double fovy = 30.0;
    const double aspect = double(width) / double(height);
    const double halfAngle = osg::DegreesToRadians(fovy / 2.0) * std::min(1.0, aspect);
    const double distance = bound.radius() / std::sin(halfAngle) * 1.05;
    osg::Vec3d direction(1.0, -1.4, 0.9);
    direction.normalize();
    const osg::Vec3d center = bound.center();
    camera->setViewMatrixAsLookAt(center + direction * distance, center, osg::Vec3d(0, 0, 1));
    camera->setProjectionMatrixAsPerspective(fovy, aspect, distance * 0.01, distance * 4.0);
    camera->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);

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
