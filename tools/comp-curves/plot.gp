# gnuplot -e "dir='<csv directory>'; out='<png>'" plot.gp
set terminal pngcairo size 1500,500 font ",10"
set output out
set datafile separator ","
set key top left
set grid
set multiplot layout 1,3 title "Kavrel compressor (44.1 kHz, threshold -20 dB, DC input)"

set title "Static curve"
set xlabel "input level (dBFS)"
set ylabel "gain reduction (dB)"
plot for [r in "2 4 10"] dir."/static.csv" using 2:(strcol(1) eq r ? $3 : 1/0) with lines lw 2 title "ratio ".r

set title "Attack: step to 0 dBFS (ratio 4)"
set xlabel "time (s)"
set ylabel "gain reduction (dB)"
set key bottom right
plot for [a in "0.1 0.3 1 3 10 30"] dir."/attack.csv" using 2:(strcol(1) eq a." ms" ? $3 : 1/0) with lines lw 2 title a." ms"

set title "Release: step back to -60 dBFS (ratio 4)"
set key top right
plot for [r in "0.1 0.3 0.6 1.2"] dir."/release.csv" using 2:(strcol(1) eq r." s" ? $3 : 1/0) with lines lw 2 title r." s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 30 ms" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 30 ms", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 0.5 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 0.5 s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 4 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 4 s"
unset multiplot
