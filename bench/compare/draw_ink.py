"""The picture check of the view-drawing benchmark's peers: the pixels of an image that are not
the white background, and the box around them. Needs python3-numpy."""
import numpy


def ink_of_bytes(data, width, height):
    """Raw 4-byte pixels whose first three bytes hold the colour (in either order).
    Returns (pixels, left, top, right, bottom); the box is -1 when nothing was drawn."""
    rgb = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 4).reshape(height, width, 4)[:, :, :3]
    drawn = (rgb != 255).any(axis=2)
    pixels = int(drawn.sum())
    if pixels == 0:
        return 0, -1, -1, -1, -1
    ys = numpy.nonzero(drawn.any(axis=1))[0]
    xs = numpy.nonzero(drawn.any(axis=0))[0]
    return pixels, int(xs[0]), int(ys[0]), int(xs[-1]), int(ys[-1])


def peak_megabytes():
    """The process's peak resident memory (Linux reports kilobytes)."""
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
