"""The main job: start the library and show what it offers.

Runs against the simulated library by default; put a real libTarn.so.1 next
to the installed module to drive real devices.
"""
import PyTarn


def main():
    print("Tarn library", PyTarn.GetVersion())
    error = PyTarn.GetLastError()
    if error:
        print("last error:", error, PyTarn.GetLastErrorMessage())


if __name__ == "__main__":
    main()
