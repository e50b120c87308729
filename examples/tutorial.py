# Kelvor from Python: separate a series, then draw its strong and weak parts
# and its scalogram with the cone of influence (README, "From Python").
import numpy as np
import matplotlib
matplotlib.use("Agg")  # pictures into files, no window
import matplotlib.pyplot as plt
import kelvor

# bursts.dat: a comment line, the count line, then rows "time value".
x = np.loadtxt("bursts.dat", comments="!", skiprows=2)[:, 1]

# Coefficients above 0.2 of the largest modulus make the strong part.
r = kelvor.separate(x, v=0.2, scales=128, scalogram=True)
print("%d points: strong variance %.3g, weak variance %.3g" % (len(r.strong), r.strong.var(), r.weak.var()))

t = np.arange(len(r.strong))
fig, (top, middle, bottom) = plt.subplots(3, 1, figsize=(10, 8), sharex=True)
top.plot(t, r.series - r.series.mean(), color="0.6", lw=0.8, label="input less its mean")
top.plot(t, r.strong, color="tab:red", label="strong")
top.legend(loc="upper right")
middle.plot(t, r.weak, color="tab:blue", lw=0.8, label="weak")
middle.legend(loc="upper right")

# The scalogram: one row per scale, drawn over its period; the white line is
# the threshold, the pale region the cone of influence (edge effects).
bottom.pcolormesh(t, r.periods, r.modulus, shading="nearest")
bottom.contour(t, r.periods, r.modulus, levels=[r.thresholds["high"]], colors="white", linewidths=0.8)
bottom.fill_between(t, r.coi, r.periods[-1], where=r.coi < r.periods[-1], color="white", alpha=0.4)
bottom.set_yscale("log")
bottom.set_ylim(r.periods[-1], r.periods[0])
bottom.set_ylabel("period")
bottom.set_xlabel("sample")
fig.savefig("tutorial.png", dpi=80)

# The same picture as kelvor-plot draws it, from the result object.
kelvor.plot(r, "tutorial-kelvor-plot.png")
